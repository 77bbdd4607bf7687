#!/usr/bin/env python3
"""The sync server's view of the web: serves the files of one folder to tt-rss.

tt-rss fetches only from ports 80 and 443, so it is pointed at this server as its HTTP proxy: a
request arrives as "GET http://[::1]/feeds/a.xml" and is answered from FOLDER/feeds/a.xml. No
request leaves the machine; any other host is refused. Listens on [::1], port chosen by the
system, written to PORTFILE once listening.

usage: feed-proxy.py FOLDER PORTFILE
"""

import http.server
import os
import sys
import urllib.parse


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_GET(self):
        target = urllib.parse.urlsplit(self.path)
        if target.scheme and target.hostname != "::1":
            self.answer(403, b"only [::1] is served\n")
            return
        relative = os.path.normpath(urllib.parse.unquote(target.path)).lstrip("/")
        if relative.startswith(".."):
            self.answer(404, b"")
            return
        path = os.path.join(self.server.folder, relative)
        try:
            with open(path, "rb") as f:
                body = f.read()
        except OSError:
            self.answer(404, b"not found\n")
            return
        self.answer(200, body, "application/rss+xml")

    def answer(self, status, body, content_type="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    import socket

    address_family = socket.AF_INET6


def main():
    folder, port_file = sys.argv[1], sys.argv[2]
    server = Server(("::1", 0), Handler)
    server.folder = folder
    with open(port_file + ".part", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(port_file + ".part", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
