#!/usr/bin/env python3
"""A day in the tray, measured on the built app as a person runs it (Xvfb, a private session bus
with a stand-in panel): the CPU the app spends idle with its window closed into the tray, with
200 feeds against the same app with none (the anchor, same run, interleaved), and its resident
memory over many refresh passes (every feed refreshed each second; every server answers 304).

    bench/idle-tray.py [--build build/release] [--rounds 3] [--seconds 30] [--feeds 200]
                       [--passes 60] [--failing]

Prints figures; judges nothing. Needs Xvfb and dbus-run-session (tools/install-deps.sh --test)
and a release build with bench_tray_watcher.
"""

import argparse
import http.server
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SERVERS = 20
ITEMS = 20


def feed_document(n, home):
    items = "".join(
        f"<item><title>Feed {n} post {i}</title><link>{home}{n}/{i}</link>"
        f"<guid>f{n}-{i}</guid><description>Post {i} of feed {n}.</description></item>"
        for i in range(ITEMS))
    # The home page is on loopback too: the icon lookups it leads to stay on this machine.
    return (f'<?xml version="1.0"?><rss version="2.0"><channel><title>Feed {n}</title>'
            f"<link>{home}{n}/</link>{items}</channel></rss>").encode()


class Counter:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = 0

    def add(self):
        with self.lock:
            self.requests += 1

    def value(self):
        with self.lock:
            return self.requests


def start_servers(counter, failing):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if not self.path.startswith("/feed-"):
                self.send_response(404)  # home pages and icons: none
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            counter.add()
            if failing:  # every feed fails, as on a day without network
                self.send_response(503)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            n = int(self.path.strip("/").split(".")[0].split("-")[1])
            if self.headers.get("If-None-Match") == '"v1"':
                self.send_response(304)
                self.send_header("ETag", '"v1"')
                self.end_headers()
                return
            body = feed_document(n, f"http://127.0.0.1:{self.server.server_address[1]}/")
            self.send_response(200)
            self.send_header("Content-Type", "application/rss+xml")
            self.send_header("ETag", '"v1"')
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    servers = []
    for _ in range(SERVERS):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        servers.append(server)
    return servers


def make_home(root, binary, servers, feeds):
    env = dict(os.environ)
    for name in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME"):
        env[name] = os.path.join(root, name)
        os.makedirs(env[name], exist_ok=True)
    env["XDG_RUNTIME_DIR"] = os.path.join(root, "runtime")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    config = os.path.join(env["XDG_CONFIG_HOME"], "tramlo-feed")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "window.ini"), "w") as settings:
        settings.write("[tray]\nshow=true\n[notifications]\nnewPosts=false\n")
    if feeds:
        outlines = "".join(
            f'<outline text="Feed {n}" xmlUrl="http://127.0.0.1:'
            f'{servers[n % SERVERS].server_address[1]}/feed-{n}.xml"/>' for n in range(feeds))
        opml = os.path.join(root, "feeds.opml")
        with open(opml, "w") as file:
            file.write(f'<?xml version="1.0"?><opml version="2.0"><body>{outlines}</body></opml>')
        subprocess.run([binary, "--import", opml], env=env, check=True,
                       stdout=subprocess.DEVNULL)
    return env


def cpu_ns(pid):
    # The process's user and system time, threads that have ended included (a pool thread that
    # ends takes its own counters with it). Clock ticks: 10 ms, so long rounds.
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    return ticks * 1e9 / os.sysconf("SC_CLK_TCK")


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def launch(binary, env, display, extra):
    run_env = dict(env, DISPLAY=display, QT_QPA_PLATFORM="xcb", TRAMLO_CLOSE_AFTER_START_UP="1",
                   **extra)
    run_env.pop("WAYLAND_DISPLAY", None)
    return subprocess.Popen([binary], env=run_env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)


def wait_for(condition, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.1)
    return False


def idle_round(binary, env, display, counter, feeds, seconds):
    before = counter.value()
    app = launch(binary, env, display, {})
    try:
        if feeds:
            wait_for(lambda: counter.value() - before >= feeds, 60)
        time.sleep(15)  # the pass's saves, the icon lookups and the store's check settle
        if app.poll() is not None:
            raise SystemExit("the app ended when its window closed: is there a tray?")
        start = cpu_ns(app.pid)
        time.sleep(seconds)
        return (cpu_ns(app.pid) - start) / 1e6 / seconds  # ms of CPU per second
    finally:
        app.terminate()
        app.wait(30)


def memory_run(binary, env, display, counter, feeds, passes):
    app = launch(binary, env, display, {"TRAMLO_REFRESH_EVERY_MS": "1000"})
    samples = []
    try:
        start = counter.value()
        for target in range(1, passes + 1):
            wait_for(lambda: counter.value() - start >= target * feeds, 120)
            if target in (1, 2) or target % 10 == 0:
                samples.append((target, rss_kib(app.pid)))
    finally:
        app.terminate()
        app.wait(30)
    return samples


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=30)
    parser.add_argument("--feeds", type=int, default=200)
    parser.add_argument("--passes", type=int, default=60)
    parser.add_argument("--failing", action="store_true", help="every server answers 503")
    parser.add_argument("--inner", action="store_true")
    args = parser.parse_args()
    if not args.inner:
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, __file__,
                                       *sys.argv[1:], "--inner"])
    binary = os.path.abspath(os.path.join(args.build, "src/app/tramlo-feed"))
    watcher_binary = os.path.abspath(os.path.join(args.build, "bench/bench_tray_watcher"))
    counter = Counter()
    servers = start_servers(counter, args.failing)
    root = tempfile.mkdtemp(prefix="tramlo-tray-")
    display_number = 90 + os.getpid() % 100
    display = f":{display_number}"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            stderr=subprocess.DEVNULL)
    watcher = subprocess.Popen([watcher_binary], stdout=subprocess.PIPE, text=True)
    try:
        wait_for(lambda: os.path.exists(f"/tmp/.X11-unix/X{display_number}"), 10)
        watcher.stdout.readline()  # "watching"
        homes = {
            "none": make_home(os.path.join(root, "none"), binary, servers, 0),
            "feeds": make_home(os.path.join(root, "feeds"), binary, servers, args.feeds),
        }
        figures = {"none": [], "feeds": []}
        for _ in range(args.rounds):  # interleaved: anchor, case, anchor, case ...
            for case in ("none", "feeds"):
                feeds = args.feeds if case == "feeds" else 0
                figures[case].append(
                    idle_round(binary, homes[case], display, counter, feeds, args.seconds))
        for case, label in (("none", "no feeds (anchor)"), ("feeds", f"{args.feeds} feeds")):
            values = figures[case]
            print(f"idle in the tray, {label}: median {statistics.median(values):.3f} ms/s "
                  f"(range {min(values):.3f}-{max(values):.3f}, {len(values)} rounds of "
                  f"{args.seconds} s)")
        print(f"difference: "
              f"{statistics.median(figures['feeds']) - statistics.median(figures['none']):.3f} ms/s"
              f" (resolution {1000 / os.sysconf('SC_CLK_TCK') / args.seconds:.2f} ms/s)")
        if args.passes <= 0:
            return
        samples = memory_run(binary, homes["feeds"], display, counter, args.feeds, args.passes)
        print(f"resident memory over {args.passes} passes of {args.feeds} feeds (1 s apart):")
        for done, kib in samples:
            print(f"  after pass {done:3d}: {kib / 1024:.1f} MiB")
        if len(samples) >= 3:
            print(f"growth from pass 10 to pass {samples[-1][0]}: "
                  f"{(samples[-1][1] - samples[2][1]) / 1024:+.1f} MiB")
    finally:
        watcher.terminate()
        xvfb.terminate()
        for server in servers:
            server.shutdown()
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
