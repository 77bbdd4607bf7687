"""The loopback HTTP server the app benchmarks serve their feeds from: 127.0.0.1 only, one thread
per request, on a thread of its own, on a port the system picks."""

import http.server
import socketserver
import sys
import threading
import time


class LoopbackServer(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def handle_error(self, request, client_address):
        # An app that quits (after its first paint, say) leaves answers unread.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)


def serve(handler):
    """A running server for the handler class; its base address is base(server)."""
    server = LoopbackServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def base(server):
    return f"http://127.0.0.1:{server.server_address[1]}"


class Arrivals:
    """When the feeds' requests came in, since counting last started; safe from any thread."""

    def __init__(self):
        self.lock = threading.Lock()
        self.times = []

    def note(self, when=None):
        with self.lock:
            self.times.append(time.monotonic() if when is None else when)

    def start_counting(self):
        with self.lock:
            self.times = []

    def count(self):
        with self.lock:
            return len(self.times)

    def span(self):
        """Seconds from the first request to the last, or 0 before two came."""
        with self.lock:
            return self.times[-1] - self.times[0] if self.times else 0.0
