#!/usr/bin/env python3
"""The real app's refresh pass, timed as a user runs it, against curl on the same addresses.

The built tramlo-feed starts under Xvfb with a prepared store of FEEDS feeds (20 posts each) spread
over 20 loopback servers; its start-up pass asks every feed again. For each answer delay (50 ms,
0 ms) and each kind of answer (304 to the stored ETag; a changed document in full) the app's pass
and `curl --parallel --parallel-max 6` over the same addresses run interleaved, ROUNDS rounds.
Printed: first-to-last request as the servers saw it (medians and ranges, and the ratio app /
curl per round), and the GUI thread's CPU over the pass from /proc/PID/task/PID/stat, per feed.

    bench/app-refresh.py [build/release/src/app/tramlo-feed] [--feeds 200] [--rounds 5]
                         [--against OTHER-BUILD/tramlo-feed]

With --against, a second build (main's, say) runs in the same rounds, after the first: its own
store, the same servers and curl, so a change is measured against its anchor under the same load.

Not part of the test suite; takes a few minutes. With --profile the figures include perf's own
cost: profile and time in separate runs.
"""

import argparse
import http.server
import os
import pathlib
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import loopback

SERVERS = 20
POSTS = 20
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


class Servers:
    """20 HTTP/1.1 servers on 127.0.0.1; each request's arrival time is noted."""

    def __init__(self, feeds):
        self.feeds = feeds
        self.delay = 0.0
        self.version = 0  # part of the ETag and of the first post: a new version answers in full
        self.lock = threading.Lock()
        self.arrivals = loopback.Arrivals()
        self.servers = []
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                if not self.path.startswith("/feeds/"):
                    # The home page and its /favicon.ico, which the icon lookup asks for once
                    # (in the filling pass); none has an icon.
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                owner.arrivals.note()
                with owner.lock:
                    version = owner.version
                    delay = owner.delay
                if delay:
                    time.sleep(delay)
                number = int(self.path.rsplit("/", 1)[-1].split(".")[0])
                etag = f'"{number}-{version}"'
                if self.headers.get("If-None-Match") == etag:
                    self.send_response(304)
                    self.send_header("ETag", etag)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                body = owner.document(number, version, self.server.server_address[1])
                self.send_response(200)
                self.send_header("Content-Type", "application/rss+xml")
                self.send_header("ETag", etag)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        for _ in range(SERVERS):
            self.servers.append(loopback.serve(Handler))

    def document(self, number, version, port):
        # The home page is on the same loopback server: the app's icon lookup stays off the
        # network (it is done once, in the filling pass, and then fresh for a week).
        items = "".join(
            f"<item><guid>{number}-{i}</guid><title>Post {i}{' v' + str(version) if i == 0 else ''}"
            f"</title><link>https://example.com/{number}/{i}</link><description>A description of "
            f"a typical length for post {i}, with a few more words.</description>"
            f"<pubDate>Tue, 01 Dec 2026 {i % 24:02d}:00:00 GMT</pubDate></item>"
            for i in range(POSTS))
        return (f'<?xml version="1.0"?><rss version="2.0"><channel><title>Feed {number:05d}'
                f"</title><link>http://127.0.0.1:{port}/site/{number}/</link>{items}</channel></rss>"
                ).encode()

    def urls(self):
        return [f"http://127.0.0.1:{self.servers[n % SERVERS].server_address[1]}/feeds/{n}.xml"
                for n in range(self.feeds)]


def wait_until(what, condition, limit=120.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if condition():
            return
        time.sleep(0.01)
    raise SystemExit(f"timed out waiting for {what}")


def gui_thread_cpu_seconds(pid):
    # Fields 14 and 15 of the main thread's stat: user and system time in clock ticks.
    text = pathlib.Path(f"/proc/{pid}/task/{pid}/stat").read_text()
    fields = text[text.rindex(")") + 2:].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


class App:
    def __init__(self, binary, home, display, profile=None):
        self.binary = binary
        self.home = home
        self.profile = profile  # a folder: each pass's GUI thread is recorded by perf there
        self.passes = 0
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        for name in ("data", "cache", "config", "runtime"):
            (home / name).mkdir(mode=0o700, exist_ok=True)
        self.env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", TZ="UTC", LANG="C.UTF-8",
                        XDG_DATA_HOME=str(home / "data"), XDG_CACHE_HOME=str(home / "cache"),
                        XDG_CONFIG_HOME=str(home / "config"), XDG_RUNTIME_DIR=str(home / "runtime"),
                        no_proxy="127.0.0.1,localhost")

    def run(self, *argv, **kwargs):
        return subprocess.run([self.binary, *argv], env=self.env, capture_output=True,
                              timeout=120, **kwargs)

    def icons_looked_for(self):
        return sum(1 for _ in (self.home / "cache").rglob("*.none"))

    def pass_once(self, servers, settled=None):
        """Starts the app, waits for its start-up pass to have asked every feed and for the
        answers to settle (and for `settled()`, when given), quits it; gives (first-to-last
        request, GUI-thread CPU seconds)."""
        servers.arrivals.start_counting()
        app = subprocess.Popen([self.binary], env=self.env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        try:
            wait_until("the first request", lambda: servers.arrivals.count() >= 1)
            cpu_before = gui_thread_cpu_seconds(app.pid)
            recorder = self.record(app.pid)
            wait_until("every request", lambda: servers.arrivals.count() >= servers.feeds)
            # The last answers arrive, are read and written; the CPU the pass costs settles.
            time.sleep(servers.delay + 1.5)
            cpu = gui_thread_cpu_seconds(app.pid) - cpu_before
            if recorder:
                recorder.send_signal(signal.SIGINT)
                recorder.wait(60)
            span = servers.arrivals.span()
            if settled:
                wait_until("the app to settle", settled, limit=300.0)
        finally:
            app.send_signal(signal.SIGTERM)
            app.wait(60)
        return span, cpu


    def record(self, pid):
        self.passes += 1
        if not self.profile:
            return None
        # The GUI thread alone (its tid is the process id), with call stacks Qt's libraries
        # can be unwound through.
        return subprocess.Popen(["perf", "record", "--quiet", "-t", str(pid), "-F", "4000",
                                 "--call-graph", "dwarf,32768", "-o",
                                 str(self.profile / f"pass-{self.passes:02d}.data")],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def curl_once(servers):
    servers.arrivals.start_counting()
    subprocess.run(["curl", "--silent", "--no-progress-meter", "--parallel", "--parallel-max", "6", "--noproxy", "*",
                    *[arg for url in servers.urls() for arg in ("-o", "/dev/null", url)]],
                   check=True, timeout=120, stderr=subprocess.DEVNULL)
    return servers.arrivals.span()


def start_x():
    for number in range(180, 260):
        if pathlib.Path(f"/tmp/.X{number}-lock").exists():
            continue
        process = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x800x24",
                                    "-nolisten", "tcp"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        if process.poll() is None:
            return process, f":{number}"
    raise SystemExit("no free X display")


def summary(values, unit="", scale=1.0):
    values = [v * scale for v in values]
    return (f"median {statistics.median(values):.2f}{unit} "
            f"(range {min(values):.2f}-{max(values):.2f})")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary", nargs="?", default="build/release/src/app/tramlo-feed")
    parser.add_argument("--feeds", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--delays", default="50,0", help="answer delays in ms, comma-separated")
    parser.add_argument("--against", metavar="BINARY",
                        help="another build, timed in the same rounds (printed as 'against')")
    parser.add_argument("--profile", metavar="DIR", type=pathlib.Path,
                        help="record each pass's GUI thread with perf into DIR/pass-NN.data "
                             "(pass 01 fills the store; then the cases in the order printed)")
    arguments = parser.parse_args()
    binaries = [str(pathlib.Path(b).resolve()) for b in (arguments.binary, arguments.against) if b]
    if not shutil.which("curl"):
        raise SystemExit("curl is missing")

    servers = Servers(arguments.feeds)
    xvfb, display = start_x()
    home = pathlib.Path(tempfile.mkdtemp(prefix="tramlo-app-refresh-"))
    # A plain kill still stops the X server and removes the stores.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        if arguments.profile:
            arguments.profile.mkdir(parents=True, exist_ok=True)
        outline = "".join(f'<outline type="rss" text="Feed {n:05d}" xmlUrl="{url}"/>'
                          for n, url in enumerate(servers.urls()))
        opml = home / "feeds.opml"
        opml.write_text(f'<?xml version="1.0"?><opml version="2.0"><head/><body>{outline}'
                        f"</body></opml>")
        apps = []
        for number, binary in enumerate(binaries):
            app_home = home / f"app{number}"
            app_home.mkdir()
            app = App(binary, app_home, display,
                      arguments.profile if number == 0 else None)
            imported = app.run("--import", str(opml))
            if imported.returncode != 0:
                raise SystemExit(f"the import failed: {imported.stderr.decode(errors='replace')}")
            # Fills the store (posts and ETags) and the icon cache: a later pass looks for no
            # icon.
            app.pass_once(servers, lambda: app.icons_looked_for() >= arguments.feeds)
            apps.append(app)
        print(f"{arguments.feeds} feeds of {POSTS} posts on {SERVERS} loopback servers, "
              f"{arguments.rounds} rounds, app and curl interleaved")
        if arguments.against:
            print(f"app: {binaries[0]}; against: {binaries[1]}")
        for delay_ms in (int(d) for d in arguments.delays.split(",")):
            servers.delay = delay_ms / 1000.0
            for kind in ("304", "full"):
                spans, cpus = [[] for _ in apps], [[] for _ in apps]
                curls = []
                for _ in range(arguments.rounds):
                    if kind == "full":
                        servers.version += 1  # every answer a changed document, to each app
                    for number, app in enumerate(apps):
                        span, cpu = app.pass_once(servers)
                        spans[number].append(span)
                        cpus[number].append(cpu)
                        if number == 0:
                            curls.append(curl_once(servers))
                for number, name in enumerate(["app", "against"][:len(apps)]):
                    ratios = [span / curl for span, curl in zip(spans[number], curls)]
                    print(f"{delay_ms:>3} ms, {kind:>4}: first-to-last request: {name} "
                          f"{summary(spans[number], ' s')}, curl {summary(curls, ' s')}, "
                          f"{name}/curl {summary(ratios, 'x')}; GUI thread "
                          f"{summary(cpus[number], ' ms/feed', 1000.0 / arguments.feeds)}")
                if len(apps) > 1:
                    ratios = [a / b if b else float("nan") for a, b in zip(cpus[0], cpus[1])]
                    print(f"{delay_ms:>3} ms, {kind:>4}: GUI thread app/against, per round "
                          f"{summary(ratios, 'x')}")
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
