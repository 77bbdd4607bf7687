#!/usr/bin/env python3
"""Does the real app's window keep answering with 30,000 feeds? Measured from outside, under Xvfb.

The built tramlo-feed runs with its feeds on one loopback server (127.0.0.1) in two cases:
  start   a prepared store of FEEDS feeds (3 posts each, icons looked up already; prepared once,
          copied for each round), started: its start-up pass asks every feed again and every
          answer is a 304;
  import  an empty store, started, then handed an OPML file of FEEDS feeds by a second start (as
          a click on a file does; the window's import sheet stores them and refreshes them as one
          pass, full documents and icon lookups);
each against the same case with ANCHOR feeds (the anchor), interleaved, ROUNDS rounds.

The probe is the single-instance hand-over: a second start connects to the running one's local
socket and sends one line, which the running one acknowledges from its GUI thread's event loop.
The probe's line has already expired, so the app acknowledges it and does nothing else. One
probe at a time, one every 100 ms, from launch until the pass has ended (its last feed request
and 3 s more): the longest wait for an acknowledgement is the longest time the window did not
answer. Printed per case: the first answer after launch (the window up and its event loop
running), the longest and the median answer after that, and the pass (first to last feed
request as the server saw it); medians and ranges over the rounds. Time to first paint is a
launch of its own, just before, asked to quit after its first paint (its exit included).

    bench/app-scale.py [build/release/src/app/tramlo-feed] [--feeds 30000] [--anchor 200]
                       [--rounds 3] [--cases start,import]

Not part of the test suite; takes several minutes.
"""

import argparse
import http.server
import importlib.util
import pathlib
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import uuid

import loopback

_here = pathlib.Path(__file__).resolve().parent
_spec = importlib.util.spec_from_file_location("app_refresh", _here / "app-refresh.py")
app_refresh = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(app_refresh)
App, start_x, summary, wait_until = (app_refresh.App, app_refresh.start_x, app_refresh.summary,
                                     app_refresh.wait_until)

POSTS = 3
PROBE_EVERY = 0.1
SETTLE = 3.0  # probing goes on this long after the pass's last feed request


class Server:
    """One HTTP/1.1 server on 127.0.0.1 for every feed; feed requests' arrival times are noted.
    Home pages and icons are on it too (404), so the icon lookups stay on this machine."""

    def __init__(self):
        self.lock = threading.Lock()
        self.arrivals = loopback.Arrivals()
        self.last_request = 0.0
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"
            disable_nagle_algorithm = True  # the body, written apart, waits for no ACK

            def do_GET(self):
                now = time.monotonic()
                is_feed = self.path.startswith("/feeds/")
                with owner.lock:
                    owner.last_request = now
                if is_feed:
                    owner.arrivals.note(now)
                if not is_feed:
                    self.answer(404, b"")
                    return
                number = int(self.path.rsplit("/", 1)[-1].split(".")[0])
                etag = f'"{number}-1"'
                if self.headers.get("If-None-Match") == etag:
                    self.answer(304, b"", etag)
                    return
                self.answer(200, owner.document(number), etag)

            def answer(self, status, body, etag=None):
                self.send_response(status)
                if etag:
                    self.send_header("ETag", etag)
                    self.send_header("Content-Type", "application/rss+xml")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = loopback.serve(Handler)
        self.base = loopback.base(self.server)

    def document(self, number):
        items = "".join(
            f"<item><guid>{number}-{i}</guid><title>Post {i}</title>"
            f"<link>{self.base}/site/{number}/{i}</link><description>Post {i} of feed {number}."
            f"</description><pubDate>Tue, 01 Dec 2026 {i:02d}:00:00 GMT</pubDate></item>"
            for i in range(POSTS))
        return (f'<?xml version="1.0"?><rss version="2.0"><channel><title>Feed {number:05d}'
                f"</title><link>{self.base}/site/{number}/</link>{items}</channel></rss>"
                ).encode()

    def opml(self, feeds):
        outline = "".join(f'<outline type="rss" text="Feed {n:05d}" '
                          f'xmlUrl="{self.base}/feeds/{n}.xml"/>' for n in range(feeds))
        return (f'<?xml version="1.0"?><opml version="2.0"><head/><body>{outline}</body>'
                f"</opml>")

    def quiet_since(self):
        with self.lock:
            return time.monotonic() - self.last_request


class Probe:
    """Hands the running app an expired line over its single-instance socket, one at a time,
    every PROBE_EVERY; notes when each was sent and how long its acknowledgement took."""

    def __init__(self, socket_path):
        self.socket_path = str(socket_path)
        self.answers = []  # (sent, seconds to the acknowledgement)
        self.first_answer = None
        self.stopping = threading.Event()
        self.failure = None
        self.thread = threading.Thread(target=self.run, daemon=True)

    def start(self, launched):
        self.launched = launched
        self.thread.start()

    def stop(self):
        self.stopping.set()
        self.thread.join(120)
        if self.failure:
            raise SystemExit(f"the probe failed: {self.failure}")

    def once(self):
        """One hand-over; None while nobody listens yet."""
        line = f"tramlo-feed/2 {uuid.uuid4()} 0\n".encode()
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        client.settimeout(120)
        try:
            sent = time.monotonic()
            try:
                client.connect(self.socket_path)
            except (FileNotFoundError, ConnectionRefusedError):
                return None
            client.sendall(line)
            reply = b""
            while not reply.endswith(b"\n"):
                part = client.recv(256)
                if not part:
                    break
                reply += part
            answered = time.monotonic()
        finally:
            client.close()
        if not reply.startswith(b"ok "):
            raise RuntimeError(f"unexpected answer {reply!r}")
        return sent, answered

    def run(self):
        try:
            while not self.stopping.is_set():
                result = self.once()
                if result is None:
                    time.sleep(0.01)
                    continue
                sent, answered = result
                if self.first_answer is None:
                    self.first_answer = answered - self.launched
                else:
                    self.answers.append((sent, answered - sent))
                time.sleep(max(0.0, sent + PROBE_EVERY - time.monotonic()))
        except Exception as failure:  # reported by stop()
            self.failure = failure

    def longest(self):
        return max(seconds for _, seconds in self.answers) if self.answers else 0.0

    def median(self):
        return statistics.median(s for _, s in self.answers) if self.answers else 0.0

    def worst(self, count=3):
        """The longest waits, as (seconds after launch, seconds)."""
        ranked = sorted(self.answers, key=lambda a: -a[1])[:count]
        return [(sent - self.launched, seconds) for sent, seconds in ranked]


def prepared_home(binary, server, display, feeds, prepared):
    """A home whose store holds `feeds` feeds, each refreshed once (posts, ETags, icons looked
    for): made once per feed count, copied for each round."""
    if feeds not in prepared:
        home = pathlib.Path(tempfile.mkdtemp(prefix="tramlo-app-scale-prepared-"))
        prepared[feeds] = home
        app = App(binary, home, display)
        opml = home / "feeds.opml"
        opml.write_text(server.opml(feeds))
        imported = app.run("--import", str(opml))
        if imported.returncode != 0:
            raise SystemExit(f"the import failed: {imported.stderr.decode(errors='replace')}")
        pass_under_probe(app, server, feeds, None)  # the next start's answers are all 304s
    return prepared[feeds]


def run_case(binary, server, display, case, feeds, verbose, prepared):
    """One round of one case in a home of its own; gives its figures."""
    home = pathlib.Path(tempfile.mkdtemp(prefix="tramlo-app-scale-"))
    try:
        if case == "start":
            template = prepared_home(binary, server, display, feeds, prepared)
            for name in ("data", "cache", "config"):
                shutil.copytree(template / name, home / name, dirs_exist_ok=True)
        app = App(binary, home, display)
        opml = home / "feeds.opml"
        opml.write_text(server.opml(feeds))
        painted = first_paint(app)
        result = pass_under_probe(app, server, feeds, opml if case == "import" else None, verbose)
        result["paint"] = painted
        return result
    finally:
        shutil.rmtree(home, ignore_errors=True)


def first_paint(app):
    """Launch to exit of a start asked to quit once its window has first painted (its shutdown
    included)."""
    env = dict(app.env, TRAMLO_EXIT_AFTER_FIRST_PAINT="1")
    launched = time.monotonic()
    subprocess.run([app.binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=300, check=True)
    return time.monotonic() - launched


def pass_under_probe(app, server, feeds, opml, verbose=False):
    server.arrivals.start_counting()
    launched = time.monotonic()
    process = subprocess.Popen([app.binary], env=app.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE if verbose else subprocess.DEVNULL)
    probe = Probe(app.home / "runtime" / "tramlo-feed.socket")
    probe.start(launched)
    try:
        wait_until("the window", lambda: probe.first_answer is not None or probe.failure, 300)
        if opml:
            handed = app.run(str(opml))
            if handed.returncode != 0:
                raise SystemExit("the hand-over of the file failed: "
                                 f"{handed.stderr.decode(errors='replace')}")
        arrivals = server.arrivals
        wait_until("every feed request",
                   lambda: arrivals.count() >= feeds or probe.failure or process.poll() is not None,
                   600)
        wait_until("the pass's end", lambda: server.quiet_since() >= SETTLE or probe.failure, 600)
        probe.stop()
    finally:
        probe.stopping.set()
        process.terminate()
        try:
            process.wait(120)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return {"first": probe.first_answer, "longest": probe.longest(), "median": probe.median(),
            "pass": server.arrivals.span(), "worst": probe.worst(), "requests": server.arrivals.count()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary", nargs="?", default="build/release/src/app/tramlo-feed")
    parser.add_argument("--feeds", type=int, default=30000)
    parser.add_argument("--anchor", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--cases", default="start,import")
    parser.add_argument("--verbose", action="store_true", help="each round's longest waits")
    arguments = parser.parse_args()
    binary = str(pathlib.Path(arguments.binary).resolve())
    # Stopped from outside, it still ends the app and Xvfb it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))

    server = Server()
    xvfb, display = start_x()
    prepared = {}
    try:
        print(f"{arguments.feeds} feeds against {arguments.anchor} (anchor) on one loopback "
              f"server, {arguments.rounds} rounds, interleaved; probe every "
              f"{PROBE_EVERY * 1000:.0f} ms")
        for case in arguments.cases.split(","):
            figures = {arguments.anchor: [], arguments.feeds: []}
            for _ in range(arguments.rounds):
                for feeds in (arguments.anchor, arguments.feeds):
                    result = run_case(binary, server, display, case, feeds, arguments.verbose,
                                      prepared)
                    figures[feeds].append(result)
                    if arguments.verbose:
                        worst = ", ".join(f"{s:.2f} s at {t:.1f} s" for t, s in result["worst"])
                        print(f"  {case} {feeds}: longest waits {worst}; "
                              f"{result['requests']} feed requests", flush=True)
            for feeds, results in figures.items():
                print(f"{case:>6}, {feeds:>5} feeds: first paint (launch to exit) "
                      f"{summary([r['paint'] for r in results], ' s')}; first answer "
                      f"{summary([r['first'] for r in results], ' s')}; longest wait "
                      f"{summary([r['longest'] for r in results], ' s')}; median wait "
                      f"{summary([r['median'] for r in results], ' ms', 1000.0)}; pass "
                      f"{summary([r['pass'] for r in results], ' s')}", flush=True)
    finally:
        xvfb.terminate()
        xvfb.wait()
        for home in prepared.values():
            shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
