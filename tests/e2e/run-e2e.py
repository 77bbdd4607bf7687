#!/usr/bin/env python3
"""Drives the built tramlo-feed in a private X server as a person would, against feeds served
on 127.0.0.1, and checks what it stored with sqlite3.

Usage: run-e2e.py <tramlo-feed binary> [<folder for the screenshot>]

Checks the window's class and icon against the desktop entry. Subscribes to an RSS and an Atom
feed (Ctrl+N, the address, Return), checks the Feed and Post rows, selects a feed and takes a screenshot, deletes it (Ctrl+Backspace; Return keeps it, the
alert's "Delete" removes it), quits (Ctrl+Q), starts again and checks what persisted, then
picks the first feed with Down, opens its newest post with Return on its card (a stand-in for
xdg-open records the address instead of starting a browser) and checks that the post is stored
read, then subscribes to an address that fails and checks that the sheet stays open with its
message.
Every process it starts is ended by its pid; the whole run is bounded in time.
"""

import http.server
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

FIXTURES = Path(__file__).resolve().parent / "fixtures"
RUN_LIMIT_SECONDS = 240  # the whole run; CTest's own limit is above this
STEP_LIMIT_SECONDS = 30  # any one wait
SKIP = 77  # CTest's SKIP_RETURN_CODE

HARBOUR_POSTS = [
    # title, link, publicationDate (Unix seconds) or None, postDescription or None
    ("Spring tides this weekend", "https://harbour.example/posts/spring-tides", 1797327000,
     "The highest tides of the year arrive on Saturday."),
    ("New moorings on the east quay", "https://harbour.example/posts/east-quay", 1796652000,
     "Twelve new moorings open to visitors from January."),
    ("A letter from the harbour master", "https://harbour.example/posts/letter", None, None),
]
LANTERN_POSTS = [
    ("Lighting the long nights", "https://lantern.example/long-nights", 1797789600,
     "Why the old keepers trimmed their wicks at dusk."),
    ("Brass, glass and patience", "https://lantern.example/brass", 1793607300,
     "Polishing a lens takes an afternoon."),
]


class Failure(Exception):
    pass


class Deadline(Exception):
    pass


def log(message):
    print(message, flush=True)


def wait_until(what, condition, limit=STEP_LIMIT_SECONDS, interval=0.1):
    """Polls condition() until it returns something true; fails naming `what`."""
    end = time.monotonic() + limit
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure(f"timed out after {limit} s waiting for {what}")
        time.sleep(interval)


class FeedServer:
    """Serves the fixture folder on 127.0.0.1 in a thread of this process."""

    def __init__(self):
        hits = self.hits = {}

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=str(FIXTURES), **kwargs)

            def do_GET(self):
                hits[self.path] = hits.get(self.path, 0) + 1
                super().do_GET()

            def end_headers(self):
                # Every fetch goes back to the server (a 304 when unchanged), so each refresh
                # shows in the hit counts.
                self.send_header("Cache-Control", "no-cache")
                super().end_headers()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self, path):
        return f"http://127.0.0.1:{self.httpd.server_address[1]}{path}"

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Session:
    def __init__(self, binary, output_folder):
        self.binary = binary
        self.output_folder = output_folder
        self.processes = []  # every child, ended by pid on the way out
        self.home = Path(tempfile.mkdtemp(prefix="tramlo-e2e-"))
        self.server = None
        self.display = None
        self.timings = []
        self.runs = 0

    # -- processes -------------------------------------------------------------------------

    def spawn(self, argv, **kwargs):
        process = subprocess.Popen(argv, **kwargs)
        self.processes.append(process)
        return process

    def end(self, process, grace=5):
        if process.poll() is None:
            os.kill(process.pid, signal.SIGTERM)
            try:
                process.wait(grace)
            except subprocess.TimeoutExpired:
                os.kill(process.pid, signal.SIGKILL)
                process.wait()

    def cleanup(self):
        for process in reversed(self.processes):
            try:
                self.end(process)
            except ProcessLookupError:
                pass
        if self.server:
            self.server.stop()
        shutil.rmtree(self.home, ignore_errors=True)

    def start_x(self):
        # A display number of our own, well above the usual ones. Xvfb's lock file settles a race
        # with another server: the loser exits and another number is tried. (-displayfd is not
        # used: under parallel starts it sometimes reported a display another server owned.)
        numbers = random.Random(os.getpid()).sample(range(100, 900), 8)
        for number in numbers:
            if Path(f"/tmp/.X{number}-lock").exists():
                continue
            xvfb = self.spawn(
                ["Xvfb", f":{number}", "-screen", "0", "1280x800x24", "-nolisten", "tcp",
                 "-noreset"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            self.display = f":{number}"

            def accepts_clients():
                if xvfb.poll() is not None:
                    return "exited"
                return self.xdotool("getdisplaygeometry", check=False).strip()

            try:
                outcome = wait_until(f"the X server on {self.display}", accepts_clients, limit=15)
            except Failure as error:
                log(f"note: {error}; trying another display")
                outcome = "exited"
            if outcome != "exited":
                return
            self.end(xvfb)
        raise Failure("no X server could be started")

    # -- X -------------------------------------------------------------------------------------

    def x(self, *argv, check=True):
        env = dict(os.environ, DISPLAY=self.display)
        try:
            result = subprocess.run(argv, env=env, capture_output=True, text=True,
                                    timeout=STEP_LIMIT_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failure(f"{' '.join(argv)} did not answer within {STEP_LIMIT_SECONDS} s")
        if check and result.returncode != 0:
            raise Failure(f"{' '.join(argv)} failed: {result.stderr.strip()}")
        return result.stdout

    def xdotool(self, *argv, check=True):
        return self.x("xdotool", *argv, check=check)

    def windows(self, name_pattern):
        """Visible windows of the running app whose name matches."""
        # --all: by default xdotool joins its conditions with "or".
        out = self.xdotool("search", "--all", "--onlyvisible", "--pid", str(self.app.pid),
                           "--name", name_pattern, check=False)
        return out.split()

    def window_name(self, window):
        return self.xdotool("getwindowname", window, check=False).strip()

    def focus(self, window):
        # No window manager runs, so focus is set directly, then awaited.
        self.xdotool("windowfocus", window)
        wait_until(f"focus on window {window}",
                   lambda: self.xdotool("getwindowfocus", check=False).strip() == window)

    def keys(self, *keys):
        self.xdotool("key", "--clearmodifiers", *keys)

    def type(self, text):
        self.xdotool("type", "--delay", "10", text)

    # -- the app -------------------------------------------------------------------------------

    def launch(self):
        self.runs += 1
        for name in ("XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "runtime"):
            (self.home / name).mkdir(mode=0o700, exist_ok=True)
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "TRAMLO_EXIT_AFTER_FIRST_PAINT", "QT_QPA_PLATFORM")}
        # Links open through xdg-open; a stand-in earlier on the PATH notes the address instead.
        opener = self.home / "bin" / "xdg-open"
        if not opener.exists():
            opener.parent.mkdir(exist_ok=True)
            opener.write_text('#!/bin/sh\nprintf \'%s\\n\' "$1" >> "$TRAMLO_E2E_OPENED"\n')
            opener.chmod(0o755)
        env.update(DISPLAY=self.display, QT_QPA_PLATFORM="xcb", TZ="UTC", LANG="C.UTF-8",
                   PATH=f"{opener.parent}:{os.environ.get('PATH', '/usr/bin:/bin')}",
                   TRAMLO_E2E_OPENED=str(self.opened_path()),
                   XDG_DATA_HOME=str(self.home / "XDG_DATA_HOME"),
                   XDG_CACHE_HOME=str(self.home / "XDG_CACHE_HOME"),
                   XDG_CONFIG_HOME=str(self.home / "XDG_CONFIG_HOME"),
                   XDG_RUNTIME_DIR=str(self.home / "runtime"))
        self.stdout_path = self.home / f"stdout-{self.runs}.txt"
        self.stderr_path = self.home / f"stderr-{self.runs}.txt"
        self.app = self.spawn([self.binary], env=env, stdout=open(self.stdout_path, "wb"),
                              stderr=open(self.stderr_path, "wb"))
        def main_window():
            if self.app.poll() is not None:
                raise Failure(f"the app ended with status {self.app.returncode} before its window")
            return next(iter(self.windows("Tramlo Feed$")), None)

        self.main = wait_until("the main window", main_window)
        self.focus(self.main)

    def opened_path(self):
        return self.home / "opened.txt"

    def opened(self):
        path = self.opened_path()
        return path.read_text().split() if path.exists() else []

    def check_desktop_identity(self):
        # The desktop entry's StartupWMClass and Icon name this window.
        wm_class = self.x("xprop", "-id", self.main, "WM_CLASS")
        if '"tramlo-feed"' not in wm_class:
            raise Failure(f"the window's {wm_class.strip()} does not match StartupWMClass")
        icon = self.x("xprop", "-id", self.main, "-notype", "_NET_WM_ICON")
        if "not found" in icon or "=" not in icon:
            raise Failure("the window has no icon")

    def stdout_lines(self):
        return self.stdout_path.read_text(errors="replace").splitlines()

    def quit(self):
        self.focus(self.main)
        self.keys("ctrl+q")
        try:
            code = self.app.wait(STEP_LIMIT_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failure("Ctrl+Q did not end the app")
        if code != 0:
            raise Failure(f"the app ended with status {code}")

    # -- the store ----------------------------------------------------------------------------

    def store_path(self):
        return self.home / "XDG_DATA_HOME" / "tramlo-feed" / "store.sqlite"

    def sql(self, query):
        path = self.store_path()
        if not path.exists():
            return []
        result = subprocess.run(["sqlite3", "-json", "-readonly", str(path), query],
                                capture_output=True, text=True, timeout=STEP_LIMIT_SECONDS)
        if result.returncode != 0:
            # The app may hold a write lock for a moment; the caller polls again.
            return None
        return json.loads(result.stdout) if result.stdout.strip() else []

    def feeds(self):
        return self.sql("SELECT id, url, title FROM Feed ORDER BY title")

    def posts_of(self, feed_id, fields="title, link, publicationDate, postDescription, orderIndex"):
        # The id comes from the store itself; still, only a UUID may reach the query text.
        if not re.fullmatch(r"\{?[0-9A-Fa-f-]{36}\}?", feed_id):
            raise Failure(f"stored feed id {feed_id!r} is not a UUID")
        return self.sql(f"SELECT {fields} FROM Post WHERE feedID = '{feed_id}' ORDER BY orderIndex")

    def post_ids(self, feed_id):
        rows = self.posts_of(feed_id, fields="id")
        return None if rows is None else [row["id"] for row in rows]

    def check_posts(self, feed, expected):
        rows = wait_until(f"{len(expected)} posts of {feed['title']}",
                          lambda: (lambda r: r if r and len(r) == len(expected) else None)(
                              self.posts_of(feed["id"])))
        for index, (row, (title, link, date, description)) in enumerate(zip(rows, expected)):
            got = (row["title"], row["link"],
                   None if row["publicationDate"] is None else round(row["publicationDate"]),
                   row["postDescription"], row["orderIndex"])
            want = (title, link, date, description, index)
            if got != want:
                raise Failure(f"post {index} of {feed['title']}: stored {got}, expected {want}")

    # -- steps ---------------------------------------------------------------------------------

    def timed(self, label, step):
        start = time.monotonic()
        result = step()
        self.timings.append((label, time.monotonic() - start))
        return result

    def open_sheet(self):
        self.focus(self.main)
        self.keys("ctrl+n")
        sheet = wait_until("the add-feed sheet", lambda: next(iter(self.windows("^Add New Feed")),
                                                              None))
        self.focus(sheet)
        return sheet

    def subscribe(self, url, title):
        count = len(self.feeds() or [])
        sheet = self.open_sheet()
        self.type(url)
        self.keys("Return")
        feed = wait_until(f"the feed {title} in the store", lambda: next(
            (f for f in (self.feeds() or []) if f["url"] == url), None))
        if feed["title"] != title:
            raise Failure(f"feed stored with title {feed['title']!r}, expected {title!r}")
        wait_until("the sheet to close", lambda: sheet not in self.windows("^Add New Feed"))
        if len(self.feeds()) != count + 1:
            raise Failure("one subscription stored more than one feed")
        return feed

    def select_first_row(self, expected_title):
        # The sidebar's first row lies below the menu bar, the toolbar and the filter field; walk
        # down its left edge, from below the toolbar's buttons (with a feed selected, "Delete
        # Feed" there would ask), past the views above the feeds ("All Unread", "Starred"), until
        # the window's title names the feed.
        # A new subscription is selected, so the title may name the last one subscribed until
        # the click lands.
        before = re.sub(r"^\(\d+\) ", "", self.window_name(self.main))
        for y in range(96, 320, 8):
            self.xdotool("mousemove", "--window", self.main, "120", str(y), "click", "1")
            name = re.sub(r"^\(\d+\) ", "", self.window_name(self.main))
            if name.startswith(expected_title):
                break
            if name in ("All Unread — Tramlo Feed", "Starred — Tramlo Feed"):
                continue
            if name not in ("Tramlo Feed", before):
                raise Failure(f"clicking the sidebar selected {name!r}")
        else:
            wait_until(f"the window title to name {expected_title}",
                       lambda: self.title_names(expected_title))
        # Away from the toolbar, so no tooltip window appears.
        self.xdotool("mousemove", "--window", self.main, "600", "400")
        if not self.title_names(expected_title):
            raise Failure(f"window title is {self.window_name(self.main)!r}")

    def title_names(self, feed_title):
        # "(3) Lantern Journal — Tramlo Feed": the unread count, when there is one, comes first.
        name = re.sub(r"^\(\d+\) ", "", self.window_name(self.main))
        return name == f"{feed_title} — Tramlo Feed"

    def down_picks_the_first_feed(self, expected_title):
        self.focus(self.main)
        if self.title_names(expected_title):
            raise Failure(f"{expected_title} was selected before Down")
        self.keys("Down")
        wait_until(f"Down to select {expected_title}", lambda: self.title_names(expected_title))

    def return_opens_the_card(self, feed, link):
        # From the sidebar, Tab reaches the cards; the first card is the current one.
        self.keys("Tab")
        self.keys("Return")
        wait_until(f"{link} handed to xdg-open", lambda: link in self.opened())
        if self.opened() != [link]:
            raise Failure(f"opened {self.opened()}, expected only {link}")
        wait_until("the opened post stored as read", lambda: (lambda rows: rows and all(
            row["isRead"] == (1 if row["link"] == link else 0) for row in rows))(
                self.posts_of(feed["id"], fields="link, isRead")))

    def screenshot(self, name):
        # The post list paints its cards as they come into view: wait until two shots in a row
        # are the same picture.
        target = self.output_folder / name
        previous = None

        def settled():
            nonlocal previous
            self.x("import", "-window", "root", str(target))
            pixels = self.x("convert", str(target), "-format", "%#", "info:")
            same = pixels == previous
            previous = pixels
            return same

        wait_until("the window to finish painting", settled, interval=0.2)
        if target.stat().st_size < 10_000:
            raise Failure(f"screenshot {name} looks empty")
        return target

    def alert(self):
        self.focus(self.main)
        self.keys("ctrl+BackSpace")
        alert = wait_until("the delete confirmation",
                           lambda: next(iter(self.windows("^Delete Feed")), None))
        self.focus(alert)
        return alert

    def delete_selected(self, feed):
        # Return is the alert's default, "Cancel": the feed stays.
        alert = self.alert()
        self.keys("Return")
        wait_until("the alert to close", lambda: alert not in self.windows("^Delete Feed"))
        if feed["id"] not in [f["id"] for f in self.feeds()]:
            raise Failure("Return in the delete confirmation deleted the feed")
        # Tab moves to "Delete"; Space presses it.
        alert = self.alert()
        self.keys("Tab", "space")
        wait_until("the feed to leave the store",
                   lambda: (lambda fs: fs is not None and feed["id"] not in [f["id"] for f in fs])(
                       self.feeds()))
        wait_until("the alert to close", lambda: alert not in self.windows("^Delete Feed"))
        wait_until("its posts to leave the store", lambda: self.posts_of(feed["id"]) == [])
        # The next feed is selected in its place: "(2) Other — Tramlo Feed".
        wait_until("the window title to drop the feed",
                   lambda: (lambda name: feed["title"] not in name and name.endswith("Tramlo Feed")
                            and name != "Tramlo Feed")(
                       re.sub(r"^\(\d+\) ", "", self.window_name(self.main))))

    def error_shown(self, sheet):
        """Whether the sheet shows text in an error colour (a strong red) under its field."""
        shot = self.home / "sheet.png"
        self.x("import", "-window", sheet, str(shot), check=False)
        if not shot.exists():
            return False
        histogram = self.x("convert", str(shot), "-format", "%c", "histogram:info:-", check=False)
        reddish = 0
        for line in histogram.splitlines():
            count, _, rest = line.partition(":")
            try:
                r, g, b = (int(v) for v in rest.split("(", 1)[1].split(")", 1)[0].split(",")[:3])
            except (IndexError, ValueError):
                continue
            if r > 150 and r > 2 * g and r > 2 * b:
                reddish += int(count)
        return reddish > 20

    def failing_subscription(self, url):
        feeds_before = self.feeds()
        sheet = self.open_sheet()
        self.type(url)
        self.keys("Return")
        wait_until("the download error on standard output",
                   lambda: any(line.startswith("Error fetching feed: ")
                               for line in self.stdout_lines()))
        wait_until("the message under the field", lambda: self.error_shown(sheet), interval=0.3)
        if sheet not in self.windows("^Add New Feed"):
            raise Failure("the sheet closed after a failed subscription")
        if self.feeds() != feeds_before:
            raise Failure("a failed subscription changed the stored feeds")
        self.keys("Escape")
        wait_until("Escape to close the sheet", lambda: sheet not in self.windows("^Add New Feed"))

    def import_through_menu(self, opml, new_url, title):
        """File ▸ Import Subscriptions…, the file dialog, then the import sheet's summary."""
        count = len(self.feeds() or [])
        self.focus(self.main)
        # The menu opens on its first command; two down (past "Delete Feed") is the import.
        self.keys("alt+f")
        time.sleep(0.3)
        self.keys("Down", "Down", "Return")
        dialog = wait_until("the file dialog",
                            lambda: next(iter(self.windows("^Import Subscriptions")), None))
        self.focus(dialog)
        self.type(str(opml))
        self.keys("Return")
        feed = wait_until(f"the imported feed {title} in the store", lambda: next(
            (f for f in (self.feeds() or []) if f["url"] == new_url), None))
        if len(self.feeds()) != count + 1:
            raise Failure("the import stored more than its one new feed")
        sheet = wait_until("the import sheet",
                           lambda: next(iter(self.windows("^Import Subscriptions")), None))
        self.check_posts(feed, HARBOUR_POSTS)  # refreshed through the queue
        time.sleep(0.5)  # the sheet turns to its summary once the refresh is through
        self.focus(sheet)
        self.keys("Return")  # "OK"
        wait_until("the sheet to close", lambda: not self.windows("^Import Subscriptions"))
        if feed["id"] not in [f["id"] for f in self.feeds()]:
            raise Failure("closing the import sheet took the imported feed out")
        return feed

    def run(self):
        self.server = FeedServer()
        harbour_url = self.server.url("/harbour-notes.xml")
        lantern_url = self.server.url("/lantern-journal.xml")
        self.timed("start Xvfb", self.start_x)

        self.timed("first start to a focused window", self.launch)
        self.check_desktop_identity()
        harbour = self.timed("subscribe to the RSS feed",
                             lambda: self.subscribe(harbour_url, "Harbour Notes"))
        self.check_posts(harbour, HARBOUR_POSTS)
        lantern = self.timed("subscribe to the Atom feed",
                             lambda: self.subscribe(lantern_url, "Lantern Journal"))
        self.check_posts(lantern, LANTERN_POSTS)
        self.timed("select a feed", lambda: self.select_first_row("Harbour Notes"))
        shot = self.timed("screenshot", lambda: self.screenshot("e2e-feed-selected.png"))
        log(f"screenshot: {shot.name}")
        self.timed("delete a feed", lambda: self.delete_selected(harbour))
        if self.stdout_lines():
            raise Failure(f"unexpected output: {self.stdout_lines()}")
        lantern_fetches = self.server.hits.get("/lantern-journal.xml", 0)
        lantern_posts = self.post_ids(lantern["id"])
        self.timed("quit", self.quit)
        # The delete left the next feed selected, and the window keeps its selection: forget it,
        # so the second start tries Down from nothing selected.
        layout = self.home / "XDG_CONFIG_HOME" / "tramlo-feed" / "window.ini"
        if layout.exists():
            layout.write_text("".join(line for line in layout.read_text().splitlines(True)
                                      if not line.startswith("selectedFeed=")))

        self.timed("second start to a focused window", self.launch)
        feeds = self.feeds()
        if [f["id"] for f in feeds] != [lantern["id"]]:
            raise Failure(f"after a restart the store holds {feeds}, expected only Lantern Journal")
        self.check_posts(lantern, LANTERN_POSTS)
        # The start-up pass fetches the kept feed again; the same entries keep their posts.
        wait_until("the start-up refresh",
                   lambda: self.server.hits.get("/lantern-journal.xml", 0) > lantern_fetches)
        time.sleep(0.5)  # the merge follows the download at once; it must change nothing
        if self.post_ids(lantern["id"]) != lantern_posts:
            raise Failure("the start-up refresh gave the unchanged posts new ids")
        self.check_posts(lantern, LANTERN_POSTS)
        self.timed("Down picks the first feed",
                   lambda: self.down_picks_the_first_feed("Lantern Journal"))
        self.timed("Return on a card opens it and stores it read",
                   lambda: self.return_opens_the_card(lantern, LANTERN_POSTS[0][1]))
        self.timed("failing subscription keeps the sheet",
                   lambda: self.failing_subscription(self.server.url("/missing-feed.xml")))
        errors = [line for line in self.stdout_lines() if line.startswith("Error")]
        if len(errors) != 1 or not errors[0].startswith("Error fetching feed: "):
            raise Failure(f"expected one 'Error fetching feed' line, got {errors}")
        # An OPML file naming the deleted feed again and the one still subscribed.
        opml = self.home / "subscriptions.opml"
        opml.write_text(
            '<?xml version="1.0" encoding="UTF-8"?><opml version="2.0"><body>'
            f'<outline text="Folder"><outline text="Harbour Notes" xmlUrl="{harbour_url}"/>'
            f'</outline><outline text="Lantern Journal" xmlUrl="{lantern_url}"/></body></opml>')
        self.timed("import an OPML file through the menu",
                   lambda: self.import_through_menu(opml, harbour_url, "Harbour Notes"))
        self.timed("quit", self.quit)


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    missing = [tool for tool in ("Xvfb", "xdotool", "xprop", "sqlite3", "import", "convert")
               if shutil.which(tool) is None]
    if missing:
        print(f"SKIP: {', '.join(missing)} not installed (tools/install-deps.sh --test installs them)")
        return SKIP
    output = Path(argv[2]) if len(argv) > 2 else Path.cwd()
    output.mkdir(parents=True, exist_ok=True)

    def on_alarm(signum, frame):
        raise Deadline()

    def on_term(signum, frame):
        raise SystemExit(1)

    signal.signal(signal.SIGALRM, on_alarm)
    signal.signal(signal.SIGTERM, on_term)
    signal.alarm(RUN_LIMIT_SECONDS)

    session = Session(os.path.abspath(argv[1]), output)
    started = time.monotonic()
    status = 0
    try:
        session.run()
    except (Failure, Deadline) as error:
        status = 1
        reason = error if isinstance(error, Failure) else f"the run took over {RUN_LIMIT_SECONDS} s"
        log(f"FAIL: {reason}")
        for path in sorted(session.home.glob("std*-*.txt")):
            text = path.read_text(errors="replace").strip()
            if text:
                log(f"--- app {path.stem}:\n{text}")
    finally:
        signal.alarm(0)
        session.cleanup()
    for label, seconds in session.timings:
        log(f"  {label:<40} {seconds:6.2f} s")
    log(f"e2e {'passed' if status == 0 else 'failed'} in {time.monotonic() - started:.1f} s")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
