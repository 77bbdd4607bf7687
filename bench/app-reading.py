#!/usr/bin/env python3
"""The reading pane of the built app under Xvfb: the longest GUI-thread stall while it shows a
long post, against a short post (the anchor) opened in the same run, interleaved.

One feed on a loopback server (127.0.0.1) carries, per round, a short post (the anchor) and
three long ones: 1 MiB of text, a table of 10,000 cells, and 50 images served by the same
server (new addresses each round, so each is fetched, not read from the cache). The app
imports the feed, fetches it, and then the cards are walked with Down, the pane beside them
showing each post: anchor, 1 MiB, anchor, table, anchor, images, and again. bench/window_ping.py
pings the window all the while; a post's stall is the longest round trip from the key press
until the post is laid out and, for the images, every image was served and shown.

Before trusting the probe, the run stops the app for 200 ms (SIGSTOP) and checks that the probe
saw it.

    bench/app-reading.py [build/release/src/app/tramlo-feed] [--rounds 7]

Prints figures (medians and ranges in ms, and each as a multiple of the anchor's median; the
anchor also by the long post it follows); judges nothing. Needs Xvfb, xdotool and sqlite3 (tools/install-deps.sh --test).
"""

import argparse
import http.server
import json
import os
import pathlib
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

import loopback

HERE = pathlib.Path(__file__).resolve().parent
CASES = ("anchor", "1 MiB of text", "table of 10,000 cells", "50 images",
         "50 images, cached")
# Each round walks these cases in this order: the anchor between each long post. The last is
# another post with the same 50 images: they come from the cache folder, all at once.
ORDER = (0, 1, 0, 2, 0, 3, 0, 4)
IMAGES = 50
SETTLE_SECONDS = 1.2  # after the key press, before a post counts as laid out
IMAGE_SETTLE_SECONDS = 0.8  # after the last image was served
PROBE_CHECK_MS = 200


def png(width, height):
    """A picture with detail on every row (not one colour), so it decodes as real ones do."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows += bytes(((x * 7 + y * 3) % 256, (x ^ y) % 256, (y * 5) % 256))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


def long_text(size):
    parts, total, i = [], 0, 0
    while total < size:
        part = (f'<p>Paragraph {i} of the post, with <a href="https://example.org/{i}">a link</a>,'
                f" <em>emphasis</em> and enough words to wrap over several lines of a reading "
                f"pane of ordinary width.</p>")
        parts.append(part)
        total += len(part)
        i += 1
    return "".join(parts)


def table(cells, columns=10):
    rows = "".join("<tr>" + "".join(f"<td>{r * columns + c}</td>" for c in range(columns)) +
                   "</tr>" for r in range(cells // columns))
    return f"<table>{rows}</table>"


class Server:
    """The feed and its images on 127.0.0.1; counts the images served per round."""

    def __init__(self, rounds):
        self.rounds = rounds
        self.lock = threading.Lock()
        self.served = {}
        self.picture = png(800, 450)
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_GET(self):
                if self.path == "/feed.xml":
                    body, kind = owner.feed, "application/rss+xml"
                elif self.path.startswith("/img/"):
                    round_number = int(self.path.split("/")[2])
                    with owner.lock:
                        owner.served[round_number] = owner.served.get(round_number, 0) + 1
                    body, kind = owner.picture, "image/png"
                else:
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", kind)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.http = loopback.serve(Handler)
        self.base = loopback.base(self.http)
        self.posts = []  # (guid, case) in the order the cards show them
        self.feed = self.document()

    def content(self, case, round_number):
        if case == 0:
            return "<p>A short post: a paragraph of a few words, and <em>one</em> more.</p>"
        if case == 1:
            return long_text(1024 * 1024 - 4096)
        if case == 2:
            return table(10_000)
        # Cases 3 and 4: the same images (4 comes after 3).
        return "".join(f'<p><img src="{self.base}/img/{round_number}/{i}.png" '
                       f'alt="Picture {i}"></p>' for i in range(IMAGES))

    def document(self):
        items = []
        # The first card (current when the cards take the focus) is a short post of its own.
        sequence = [(0, -1)] + [(case, r) for r in range(self.rounds) for case in ORDER]
        for index, (case, round_number) in enumerate(sequence):
            guid = f"post-{index}"
            self.posts.append((guid, case, round_number))
            # Newest first: each later item a minute older.
            stamp = time.strftime("%a, %d %b %Y %H:%M:%S GMT",
                                  time.gmtime(1_790_000_000 - index * 60))
            items.append(f"<item><guid>{guid}</guid><title>Post {index}: {CASES[case]}</title>"
                         f"<link>https://example.org/{guid}</link><pubDate>{stamp}</pubDate>"
                         f"<description>Post {index}.</description><content:encoded><![CDATA["
                         f"{self.content(case, round_number)}]]></content:encoded></item>")
        return ('<?xml version="1.0"?><rss version="2.0" '
                'xmlns:content="http://purl.org/rss/1.0/modules/content/"><channel>'
                f"<title>Reading bench</title><link>{self.base}/</link>{''.join(items)}"
                "</channel></rss>").encode()

    def served_in(self, round_number):
        with self.lock:
            return self.served.get(round_number, 0)


class Probe:
    """bench/window_ping.py on the app's window; keeps every answer."""

    def __init__(self, window, env):
        self.process = subprocess.Popen([sys.executable, str(HERE / "window_ping.py"), window],
                                        env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        text=True)
        self.lock = threading.Lock()
        self.answers = []  # (answered at, round trip ms)
        self.unanswered = 0
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        for line in self.process.stdout:
            sent, trip = line.split()
            with self.lock:
                if trip == "unanswered":
                    self.unanswered += 1
                else:
                    self.answers.append((float(sent) + float(trip) / 1000, float(trip)))

    def longest(self, start, end):
        """The longest round trip answered between start and end (monotonic seconds)."""
        with self.lock:
            trips = [trip for answered, trip in self.answers if start <= answered <= end]
        return max(trips) if trips else float("nan")

    def count(self):
        with self.lock:
            return len(self.answers)

    def stop(self):
        self.process.stdin.close()
        self.process.wait(10)


def wait_until(what, condition, limit=60.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.02)
    raise SystemExit(f"timed out waiting for {what}")


def start_x():
    for number in range(300, 400):
        if pathlib.Path(f"/tmp/.X{number}-lock").exists():
            continue
        process = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x800x24",
                                    "-nolisten", "tcp", "-noreset"], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        time.sleep(0.5)
        if process.poll() is None:
            return process, f":{number}"
    raise SystemExit("no free X display")


def summary(values):
    return f"{statistics.median(values):7.1f} ({min(values):.1f}-{max(values):.1f})"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("binary", nargs="?", default="build/release/src/app/tramlo-feed")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--app-log", help="a file for the app's standard error")
    arguments = parser.parse_args()
    binary = str(pathlib.Path(arguments.binary).resolve())
    for tool in ("Xvfb", "xdotool", "sqlite3"):
        if not shutil.which(tool):
            raise SystemExit(f"{tool} is missing")

    server = Server(arguments.rounds)
    xvfb, display = start_x()
    home = pathlib.Path(tempfile.mkdtemp(prefix="tramlo-app-reading-"))
    app = probe = None
    try:
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        for name in ("data", "cache", "config", "runtime"):
            (home / name).mkdir(mode=0o700, exist_ok=True)
        env.update(DISPLAY=display, QT_QPA_PLATFORM="xcb", TZ="UTC", LANG="C.UTF-8",
                   XDG_DATA_HOME=str(home / "data"), XDG_CACHE_HOME=str(home / "cache"),
                   XDG_CONFIG_HOME=str(home / "config"), XDG_RUNTIME_DIR=str(home / "runtime"),
                   no_proxy="127.0.0.1,localhost")
        store = home / "data" / "tramlo-feed" / "store.sqlite"

        def query(sql):
            result = subprocess.run(["sqlite3", "-json", "-readonly", str(store), sql],
                                    capture_output=True, text=True, timeout=30)
            return json.loads(result.stdout) if result.returncode == 0 and result.stdout else []

        def x(*argv):
            return subprocess.run(argv, env=env, capture_output=True, text=True, timeout=30,
                                  check=True).stdout

        opml = home / "feeds.opml"
        opml.write_text('<?xml version="1.0"?><opml version="2.0"><head/><body>'
                        f'<outline type="rss" text="Reading bench" xmlUrl="{server.base}/feed.xml"/>'
                        "</body></opml>")
        imported = subprocess.run([binary, "--import", str(opml)], env=env, capture_output=True,
                                  timeout=120)
        if imported.returncode != 0:
            raise SystemExit(f"the import failed: {imported.stderr.decode(errors='replace')}")
        log = open(arguments.app_log, "wb") if arguments.app_log else subprocess.DEVNULL
        app = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=log)
        wait_until("the posts and their content in the store", lambda: (lambda rows: rows and
                   rows[0]["n"] == len(server.posts))(query("SELECT count(*) AS n FROM Post "
                                                            "JOIN PostContent ON PostContent.postID = Post.id")))

        def main_window():
            found = subprocess.run(["xdotool", "search", "--all", "--onlyvisible", "--pid",
                                    str(app.pid), "--name", "Tramlo Feed"], env=env,
                                   capture_output=True, text=True).stdout.split()
            return found[0] if found else None

        window = wait_until("the main window", main_window)
        x("xdotool", "windowsize", window, "1280", "800")
        x("xdotool", "windowfocus", window)
        wait_until("the focus", lambda: x("xdotool", "getwindowfocus").strip() == window)
        x("xdotool", "key", "--clearmodifiers", "Down")
        wait_until("the feed selected", lambda: "Reading bench" in x("xdotool", "getwindowname",
                                                                      window))
        x("xdotool", "key", "--clearmodifiers", "Tab")  # the cards; the first is current
        time.sleep(1.0)

        probe = Probe(window, env)
        wait_until("the probe's first answers", lambda: probe.count() > 100)
        # The probe must see a stall it is shown: the app stopped for a moment.
        before = time.monotonic()
        app.send_signal(signal.SIGSTOP)
        time.sleep(PROBE_CHECK_MS / 1000)
        app.send_signal(signal.SIGCONT)
        time.sleep(0.3)
        seen = probe.longest(before, time.monotonic())
        # The ping in flight when the app stopped may have been sent a moment after: 90 %.
        if not seen >= 0.9 * PROBE_CHECK_MS:
            raise SystemExit(f"the probe saw {seen:.1f} ms of a {PROBE_CHECK_MS} ms stop")
        time.sleep(0.5)
        quiet = probe.longest(time.monotonic() - 0.5, time.monotonic())
        print(f"probe: saw {seen:.1f} ms of a {PROBE_CHECK_MS} ms stop; idle, its longest round "
              f"trip over 0.5 s is {quiet:.2f} ms")

        stalls = {case: [] for case in range(len(CASES))}
        leaving = {case: [] for case in range(1, len(CASES))}  # the anchor, by the post before it
        previous = 0
        for guid, case, round_number in server.posts[1:]:
            start = time.monotonic()
            if arguments.app_log:
                log.write(f"--- {guid} {CASES[case]}\n".encode())
                log.flush()
            x("xdotool", "key", "--clearmodifiers", "Down")
            time.sleep(SETTLE_SECONDS)
            if case == 3:
                wait_until(f"the images of round {round_number}",
                           lambda: server.served_in(round_number) >= IMAGES)
                time.sleep(IMAGE_SETTLE_SECONDS)
            stalls[case].append(probe.longest(start, time.monotonic()))
            if case == 0 and previous:
                leaving[previous].append(stalls[case][-1])
            previous = case
        if probe.unanswered:
            print(f"note: {probe.unanswered} pings went unanswered for 10 s")

        # Each post walked was shown: the pane marks what it shows read.
        unread = query("SELECT count(*) AS n FROM Post WHERE isRead = 0")
        if not unread or unread[0]["n"] != 0:
            raise SystemExit(f"some posts were never shown: {unread}")

        anchor = statistics.median(stalls[0])
        print(f"longest GUI-thread stall per post shown, ms: median (range), {arguments.rounds} "
              f"rounds, interleaved")
        for case, name in enumerate(CASES):
            print(f"  {name:<24} {summary(stalls[case])}  "
                  f"{statistics.median(stalls[case]) / anchor:6.1f}x anchor")
        print("the anchor by the post shown before it (leaving a long post costs too):")
        for case, values in leaving.items():
            if values:
                print(f"  {'after ' + CASES[case]:<28} {summary(values)}")
    finally:
        if probe:
            probe.stop()
        if app:
            app.send_signal(signal.SIGCONT)
            app.send_signal(signal.SIGTERM)
            app.wait(60)
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
