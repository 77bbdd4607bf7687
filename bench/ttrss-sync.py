#!/usr/bin/env python3
"""Times `tramlo-feed --sync` against a real Tiny Tiny RSS server on loopback.

Run it inside the test server and a private Secret Service:

    tests/sync/ttrss/with-keyring.sh tests/sync/ttrss/ttrss-server.sh run \
        python3 bench/ttrss-sync.py build/release/src/app/tramlo-feed [ROUNDS]

Fills the server with 200 feeds of 50 posts, then measures, interleaved round by round:
  first sync   the built app's --sync into an empty store, against the anchor: the same API
               requests (sign-in, counters, feeds, every page of headlines with content, the
               unread ids) made by this script with nothing done with the answers;
  no change    --sync once more with nothing new: its time and the requests the server saw;
  read changes 10,000 posts read in the store (the outbox fills), then --sync: the requests.
Figures are medians with ranges; requests are counted from the PHP server's own log.
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

FEEDS = 200
POSTS = 50

url = os.environ["TRAMLO_TTRSS_URL"]
user = os.environ["TRAMLO_TTRSS_USER"]
password = os.environ["TRAMLO_TTRSS_PASSWORD"]
feeds_dir = os.environ["TRAMLO_TTRSS_FEEDS_DIR"]
feeds_url = os.environ["TRAMLO_TTRSS_FEEDS_URL"]
control = os.environ["TRAMLO_TTRSS_CONTROL"]
php_log = os.path.join(os.environ["TRAMLO_TTRSS_STATE"], "php.log")


def api(body):
    request = urllib.request.Request(url + "/api/", data=json.dumps(body).encode(), method="POST",
                                     headers={"User-Agent": "bench"})
    return json.loads(urllib.request.urlopen(request, timeout=120).read())


def requests_seen():
    with open(php_log, errors="replace") as log:
        return sum(1 for line in log if "POST /api/" in line and "[200]" in line)


def fill_server():
    sid = api({"op": "login", "user": user, "password": password})["content"]["session_id"]
    for f in range(FEEDS):
        items = "".join(
            f"<item><title>f{f}-p{p}</title><link>http://[::1]/f{f}/{p}</link>"
            f"<guid isPermaLink=\"false\">f{f}-{p}</guid>"
            f"<pubDate>Mon, 01 Jan 2024 {p // 60:02d}:{p % 60:02d}:00 GMT</pubDate>"
            f"<description>Post {p} of feed {f}, a few words of text.</description></item>"
            for p in range(POSTS))
        with open(os.path.join(feeds_dir, f"f{f}.xml"), "w") as out:
            out.write(f"<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Feed {f}"
                      f"</title><link>http://[::1]/f{f}</link>{items}</channel></rss>")
        api({"sid": sid, "op": "subscribeToFeed", "feed_url": f"{feeds_url}/f{f}.xml"})
    subprocess.run([control, "update"], check=True)


def anchor():
    """The first sync's requests, answers read and dropped."""
    sid = api({"op": "login", "user": user, "password": password})["content"]["session_id"]
    api({"sid": sid, "op": "getCounters", "output_mode": "flc"})
    api({"sid": sid, "op": "getFeeds", "cat_id": -3})
    for view, content in (("all_articles", True), ("unread", False)):
        skip = 0
        while True:
            page = api({"sid": sid, "op": "getHeadlines", "feed_id": -4, "view_mode": view,
                        "limit": 200, "skip": skip, "order_by": "date_reverse",
                        "show_content": content, "show_excerpt": False})["content"]
            skip += 200
            if len(page) < 200:
                break


def run_app(app, data_home, *arguments):
    env = dict(os.environ, XDG_DATA_HOME=data_home)
    started = time.perf_counter()
    done = subprocess.run([app, *arguments], env=env, capture_output=True, text=True)
    elapsed = time.perf_counter() - started
    if done.returncode != 0:
        sys.exit(f"tramlo-feed {' '.join(arguments)} failed: {done.stderr.strip()}")
    return elapsed, done.stdout.strip()


def figure(values, unit="s"):
    if unit == "s":
        return (f"median {statistics.median(values):.3f} s "
                f"(range {min(values):.3f}-{max(values):.3f})")
    return f"median {statistics.median(values):g} (range {min(values):g}-{max(values):g})"


def main():
    app = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    with tempfile.TemporaryDirectory() as config:
        os.environ["XDG_CONFIG_HOME"] = config
        signin = subprocess.run([app, "--sign-in", url, "--user", user], input=password + "\n",
                                capture_output=True, text=True)
        if signin.returncode != 0:
            sys.exit(f"sign-in failed: {signin.stderr.strip()}")
        fill_server()
        first, anchors, ratios, quiet, quiet_requests, change_requests = [], [], [], [], [], []
        summary = ""
        for _ in range(rounds):
            with tempfile.TemporaryDirectory() as data_home:
                started = time.perf_counter()
                anchor()
                anchor_time = time.perf_counter() - started
                app_time, summary = run_app(app, data_home, "--sync")
                first.append(app_time)
                anchors.append(anchor_time)
                ratios.append(app_time / anchor_time)

                before = requests_seen()
                quiet_time, _ = run_app(app, data_home, "--sync")
                quiet.append(quiet_time)
                quiet_requests.append(requests_seen() - before)

                store = os.path.join(data_home, "tramlo-feed", "store.sqlite")
                subprocess.run(["sqlite3", store, "UPDATE Post SET isRead = 1 - isRead"],
                               check=True)
                changed = int(subprocess.run(["sqlite3", store, "SELECT count(*) FROM Outbox"],
                                             capture_output=True, text=True).stdout)
                before = requests_seen()
                run_app(app, data_home, "--sync")
                change_requests.append(requests_seen() - before)
        print(f"first sync of {FEEDS} feeds x {POSTS} posts ({summary})")
        print(f"  tramlo-feed --sync   {figure(first)}")
        print(f"  anchor (same API requests, answers dropped) {figure(anchors)}")
        print(f"  ratio                {figure(ratios, '')}")
        print(f"no-change sync         {figure(quiet)}, requests {figure(quiet_requests, '')}")
        print(f"{changed} read changes sent in requests {figure(change_requests, '')}"
              " (sign-in and the sync's reads included)")


if __name__ == "__main__":
    main()
