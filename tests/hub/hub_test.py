#!/usr/bin/env python3
"""miranox-hub with real screens: two pages in a headless Chromium and a window under Xvfb.

usage: hub_test.py HUB MIRANOX MIRANOX_RENDER GROUP

Each screen's picture, as the hub hands it out, is held pixel for pixel
against miranox-render with the same arguments and keys. The cards run with
the clock switched off ("-"), so that a picture does not depend on when it
is taken. Everything talks to 127.0.0.1 only.

Exit status 77 (a skip for ctest) only when Chromium or Xvfb cannot start.
"""

import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "backends", "web"))
import bidi  # noqa: E402
import devtools  # noqa: E402
from web_test import png_rgb  # noqa: E402

HUB = MIRANOX = RENDER = None
BROWSER = None
SCRATCH = None
NO_CLOCK = ["VGA-TV", "NEDERLAND~0", "-"]


def free_port(kind=socket.SOCK_STREAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, timeout=30.0, shown=lambda: ""):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.1)
    raise AssertionError("timed out waiting for %s %s" % (what, shown()))


class Hub:
    """A miranox-hub process on 127.0.0.1."""

    def __init__(self, port=None, osc_port=None, token_file=None):
        self.port = port or free_port()
        self.osc_port = osc_port or free_port(socket.SOCK_DGRAM)
        self.token = None
        command = [HUB, "--port", str(self.port), "--osc-port", str(self.osc_port)]
        if token_file:
            command += ["--token-file", token_file]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, text=True)
        # It prints where it listens once it does.
        for line in self.process.stdout:
            if "token in" in line:
                self.token = line.rsplit(": ", 1)[1].strip()
            if line.startswith("miranox-hub: OSC"):
                break
        if token_file and self.token is None:
            with open(token_file) as f:
                self.token = f.read().strip()
        self.base = "http://127.0.0.1:%d" % self.port

    def request(self, method, path, body=None, headers=None, raw=None):
        data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers=headers or {})
        try:
            with urllib.request.urlopen(request, timeout=20) as response:
                return response.status, response.read()
        except urllib.error.HTTPError as error:
            return error.code, error.read()

    def api(self, method, path, body=None):
        status, data = self.request(method, "/api/v1" + path, body)
        return status, json.loads(data)

    def screens(self):
        return {s["name"]: s for s in self.api("GET", "/screens")[1]["screens"]}

    def wait_screens(self, names, timeout=30.0):
        wait_for("screens %s" % sorted(names),
                 lambda: set(names) <= set(self.screens()), timeout)

    def picture(self, name):
        status, data = self.request("GET", "/api/v1/screens/%s/picture.png" % name)
        assert status == 200, (status, data[:200])
        path = os.path.join(SCRATCH, "%s-%f.png" % (name, time.monotonic()))
        with open(path, "wb") as f:
            f.write(data)
        return png_rgb(path)

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def render_picture(args, keys):
    path = os.path.join(SCRATCH, "render-%f.png" % time.monotonic())
    subprocess.run([RENDER, "--keys", keys, "--seconds", "4", "--png", path, "--"] + args,
                   check=True)
    return png_rgb(path)


class Window:
    """The window program under its own Xvfb, joined to a hub (run through `prefix`)."""

    def __init__(self, hub, name, args, joining=None, prefix=(), env_extra=None):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0",
                                      "800x600x24", "-nolisten", "tcp"], pass_fds=(write,),
                                     stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            display = f.readline().strip()
        self.display = ":" + display
        env = dict(os.environ, DISPLAY=self.display, MIRANOX_WINDOWED="1",
                   SDL_AUDIODRIVER="dummy")
        env.update(env_extra or {})
        self.errors = os.path.join(SCRATCH, "%s-%f.err" % (name, time.monotonic()))
        with open(self.errors, "w") as errors:
            joining = joining or ["--hub", "ws://127.0.0.1:%d" % hub.port]
            self.process = subprocess.Popen(
                list(prefix) + [MIRANOX] + joining + ["--screen", name] + args,
                env=env, stderr=errors)

    def x_windows(self):
        """The ids of the program's windows on its display."""
        found = subprocess.run(["xdotool", "search", "--name", "^MIRANOX$"], env=dict(
            os.environ, DISPLAY=self.display), capture_output=True, text=True).stdout
        return sorted(found.split())

    def shown(self, window):
        """What the window shows, as RGB bytes."""
        path = os.path.join(SCRATCH, "window-%f.png" % time.monotonic())
        subprocess.run(["import", "-window", window, "-depth", "8", "-type", "TrueColor",
                        "png24:" + path], env=dict(os.environ, DISPLAY=self.display), check=True)
        return png_rgb(path)

    def close(self):
        for p in (self.process, self.xvfb):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


def open_page(hub, name, args):
    # A window of its own: a screen is in front, not a tab behind another.
    target = BROWSER.send("Target.createTarget", {"url": "about:blank", "newWindow": True})
    session = BROWSER.send("Target.attachToTarget",
                           {"targetId": target["targetId"], "flatten": True})["sessionId"]
    page = devtools.Page(BROWSER, target["targetId"], session)
    page.send("Page.enable")
    query = "?screen=%s&args=%s" % (name, "+".join(args))
    page.send("Page.navigate", {"url": hub.base + "/" + query})
    return page


# Run in the control page: every event of the hub's stream into window.events.
LISTEN_TO_EVENTS = """window.events = [];
    new WebSocket("ws://" + location.host + "/api/v1/events").onmessage =
        e => events.push(JSON.parse(e.data)); 0"""


def same(test, got, want, what):
    if got != want:
        differing = [i // 3 for i in range(0, len(want), 3) if got[i:i + 3] != want[i:i + 3]]
        first = differing[0] if differing else 0
        test.fail("%s: %d of %d pixels differ from miranox-render, the first at (%d, %d)" % (
            what, len(differing), len(want) // 3, first % 640, first // 640))


class Screens(unittest.TestCase):
    def test_rest_osc_and_captions_reach_exactly_the_screens_named(self):
        hub = Hub()
        pages = []
        window = live = None
        try:
            # The control page, phone-sized, listening to the event stream.
            control = open_page(hub, "control", [])
            pages.append(control)
            control.send("Emulation.setDeviceMetricsOverride",
                         {"width": 390, "height": 844, "deviceScaleFactor": 3, "mobile": True})
            control.send("Page.navigate", {"url": hub.base + "/control"})
            wait_for("the control page", lambda: control.evaluate(
                "document.querySelectorAll('#keys button').length") == 21)
            control.evaluate(LISTEN_TO_EVENTS)
            pages += [open_page(hub, "p1", NO_CLOCK), open_page(hub, "p2", NO_CLOCK)]
            window = Window(hub, "w1", NO_CLOCK)
            live = subprocess.Popen([RENDER, "--realtime", "--hub", "ws://127.0.0.1:%d" % hub.port,
                                     "--screen", "r1", "--state", os.devnull, "--"] + NO_CLOCK,
                                    stdin=subprocess.PIPE)
            hub.wait_screens({"p1", "p2", "w1", "r1"}, timeout=60)
            kinds = {name: s["kind"] for name, s in hub.screens().items()}
            self.assertEqual(kinds, {"p1": "page", "p2": "page", "w1": "window", "r1": "render"})

            # A key to all: the first help page everywhere.
            status, result = hub.api("POST", "/screens/all/keys", {"keys": "<F1>"})
            self.assertEqual(status, 200, result)
            self.assertEqual(sorted(result["acked"]), ["p1", "p2", "r1", "w1"])
            wait_for("every help page", lambda: all(
                s["state"].get("helpPage") == 1 for s in hub.screens().values()),
                shown=lambda: {n: s["state"].get("helpPage") for n, s in hub.screens().items()})

            # An OSC key to one: p1 turns to its second help page, the others
            # keep the first (once the page has opened, as in the render's "+1.5").
            time.sleep(1.5)
            subprocess.run(["oscsend", "127.0.0.1", str(hub.osc_port), "/miranox/p1/keys", "s",
                            "<Down>"], check=True)
            wait_for("p1's second page", lambda: hub.screens()["p1"]["state"]["helpPage"] == 2)

            # New captions for the window and p2: their programs start again.
            status, result = hub.api("POST", "/screens/w1,p2/captions", {"top": "HUB TEST"})
            self.assertEqual(status, 200, result)
            wait_for("the new captions", lambda: all(
                hub.screens().get(n, {}).get("state", {}).get("topText") == "HUB TEST"
                for n in ("w1", "p2")), timeout=60)
            self.assertEqual(hub.screens()["p1"]["state"]["topText"], "VGA-TV")
            time.sleep(3)  # the panels' animations settle

            same(self, hub.picture("p1"), render_picture(NO_CLOCK, "<F1> +1.5 <Down>"), "p1")
            captions = ["HUB~TEST"] + NO_CLOCK[1:]
            self.assertEqual(hub.screens()["p2"]["args"], captions)
            same(self, hub.picture("p2"), render_picture(captions, ""), "p2")
            same(self, hub.picture("w1"), render_picture(captions, ""), "w1")
            same(self, hub.picture("r1"), render_picture(NO_CLOCK, "<F1>"), "r1")
            # A live render restarts too, its output going on.
            status, result = hub.api("POST", "/screens/r1/captions", {"top": "LIVE"})
            self.assertEqual(status, 200, result)
            wait_for("r1's caption", lambda: hub.screens()["r1"]["state"]["topText"] == "LIVE")

            # What the event stream told: the joins, the OSC key read by p1
            # alone (Down: 0, then its scan code), each help page.
            events = control.evaluate("events")
            joins = {e["screen"] for e in events if e["event"] == "join"}
            self.assertEqual(joins, {"p1", "p2", "w1", "r1"})
            page_downs = {e["screen"] for e in events if e["event"] == "key" and e["code"] == 0x50}
            self.assertEqual(page_downs, {"p1"})
            panels = {e["screen"] for e in events
                      if e["event"] == "panel" and e["helpPage"] == 1}
            self.assertEqual(panels, {"p1", "p2", "w1", "r1"})
            # The control page's tiles, and a key button for all of them (p1
            # first back from its help page to the card; r1 is on the card
            # since its restart).
            hub.api("POST", "/screens/p1/keys", {"keys": "c"})
            time.sleep(2)  # the page closes
            wait_for("four tiles", lambda: control.evaluate(
                "document.querySelectorAll('.tile').length") == 4)
            control.evaluate("""[...document.querySelectorAll('#keys button')]
                .find(b => b.textContent == 'Grey').click(); 0""")
            wait_for("grey everywhere", lambda: all(
                s["state"]["paletteIndex"] == 0 for s in hub.screens().values()),
                shown=lambda: (control.evaluate("document.getElementById('status').textContent"),
                               {n: s["state"]["paletteIndex"] for n, s in hub.screens().items()}))

            # A screen that leaves and comes back.
            pages[1].send("Page.navigate", {"url": "about:blank"})
            wait_for("p1 gone", lambda: "p1" not in hub.screens())
            pages[1].send("Page.navigate", {"url": hub.base + "/?screen=p1&args=A+B+-"})
            hub.wait_screens({"p1"})

            # A hub that restarts: every screen joins the new one on its own.
            port, osc = hub.port, hub.osc_port
            hub.stop()
            hub = Hub(port=port, osc_port=osc)
            hub.wait_screens({"p1", "p2", "w1", "r1"}, timeout=60)
            wait_for("p1's state", lambda: hub.screens()["p1"]["state"].get("topText") == "A")
        finally:
            for page in pages:
                BROWSER.send("Target.closeTarget", {"targetId": page.target})
            if window:
                window.close()
            if live:
                live.terminate()
                live.wait(timeout=10)
            hub.stop()


class LiveFrames:
    """A live render's Y4M on its standard output, read as it comes: whether
    its latest frame shows the ident's marker (the white top row of the block
    code, at 1280x720 left of the card's top left corner)."""

    WIDTH, HEIGHT = 1280, 720
    MARKER_X, MARKER_Y = 320 - 136 + 4, 120 + 8 + 4

    def __init__(self, hub, name):
        self.process = subprocess.Popen(
            [RENDER, "--realtime", "--hub", "ws://127.0.0.1:%d" % hub.port, "--screen", name,
             "--size", "%dx%d" % (self.WIDTH, self.HEIGHT), "--chroma", "420", "--y4m", "-",
             "--"] + NO_CLOCK, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.marker = None
        self.frames = 0
        threading.Thread(target=self.read, daemon=True).start()

    def read(self):
        out = self.process.stdout
        out.readline()  # the stream header
        size = self.WIDTH * self.HEIGHT * 3 // 2
        while True:
            if not out.readline():
                return
            frame = out.read(size)
            if len(frame) < size:
                return
            self.marker = frame[self.MARKER_Y * self.WIDTH + self.MARKER_X] > 128
            self.frames += 1

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Ident(unittest.TestCase):
    def test_rest_and_osc_switch_the_ident_on_the_screens_named(self):
        hub = Hub()
        live = page = None
        try:
            live = LiveFrames(hub, "r1")
            page = open_page(hub, "p1", NO_CLOCK)
            page.send("Emulation.setDeviceMetricsOverride",
                      {"width": 1920, "height": 1080, "deviceScaleFactor": 1, "mobile": False})
            hub.wait_screens({"p1", "r1"}, timeout=60)
            # The page's marker cell at 1920x1080 (scale 2, the card at 320, 60).
            page_marker = ("(() => { const c = document.getElementById('screen'); "
                           "return c.width === 1920 && c.getContext('2d')"
                           ".getImageData(56, 84, 1, 1).data[0] > 128; })()")
            wait_for("the live render's first frames", lambda: live.frames > 5)
            self.assertFalse(live.marker)
            self.assertFalse(page.evaluate(page_marker))

            status, result = hub.api("POST", "/screens/all/ident", {"on": True})
            self.assertEqual(status, 200, result)
            self.assertEqual(sorted(result["acked"]), ["p1", "r1"])
            wait_for("the ident on the live render", lambda: live.marker)
            wait_for("the ident on the page", lambda: page.evaluate(page_marker))

            # OSC to one: r1 off, p1 keeps it.
            message = b"/miranox/r1/ident\0\0\0,i\0\0" + (0).to_bytes(4, "big")
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
                udp.settimeout(10)
                udp.sendto(message, ("127.0.0.1", hub.osc_port))
                reply = udp.recv(65536)
            self.assertIn(b"acked", reply)
            wait_for("the ident off on the live render", lambda: live.marker is False)
            time.sleep(0.5)
            self.assertTrue(page.evaluate(page_marker))

            for body in ({"on": "yes"}, {}):
                status, result = hub.api("POST", "/screens/all/ident", body)
                self.assertEqual(status, 400, result)
                self.assertIn("give {\"on\":true}", result["error"])
        finally:
            if page is not None:
                BROWSER.send("Target.closeTarget", {"targetId": page.target})
            if live is not None:
                live.close()
            hub.stop()


class FirefoxPages(unittest.TestCase):
    def test_pages_in_firefox_take_keys_and_captions(self):
        try:
            firefox = bidi.Firefox()
        except bidi.BrowserUnavailable as error:
            self.skipTest("Firefox does not start here: %s" % error)
        hub = Hub()
        try:
            # Each page in a window of its own.
            contexts = [firefox.context, firefox.send("browsingContext.create",
                                                      {"type": "window"})["context"]]
            for name, context in zip(("f1", "f2"), contexts):
                firefox.send("browsingContext.navigate", {
                    "context": context, "url": hub.base + "/?screen=%s&args=%s" % (
                        name, "+".join(NO_CLOCK)), "wait": "complete"})
            hub.wait_screens({"f1", "f2"}, timeout=60)
            self.assertEqual({s["kind"] for s in hub.screens().values()}, {"page"})

            status, result = hub.api("POST", "/screens/f1/keys", {"keys": "<F1>"})
            self.assertEqual((status, result["acked"]), (200, ["f1"]), result)
            status, result = hub.api("POST", "/screens/f2/captions", {"top": "FOX"})
            self.assertEqual((status, result["acked"]), (200, ["f2"]), result)
            # A page restarts at an address that holds its new arguments: it
            # leaves the hub for a moment and joins it again.
            wait_for("f1's help page and f2's caption", lambda: tuple(
                hub.screens().get(name, {}).get("state", {}).get(field)
                for name, field in (("f1", "helpPage"), ("f2", "topText"))) == (1, "FOX"),
                timeout=60, shown=lambda: hub.screens())
            time.sleep(3)  # the panel's animation settles
            same(self, hub.picture("f1"), render_picture(NO_CLOCK, "<F1>"), "f1")
            same(self, hub.picture("f2"), render_picture(["FOX"] + NO_CLOCK[1:], ""), "f2")
        finally:
            firefox.close()
            hub.stop()


class Restarts(unittest.TestCase):
    def test_a_window_takes_many_restarts_in_a_row(self):
        # The window is the only client of its X server, which resets itself
        # when its last client leaves: a restart that closed the window and
        # opened a new one raced that reset and could find no display.
        hub = Hub()
        window = Window(hub, "w1", NO_CLOCK)
        try:
            hub.wait_screens({"w1"}, timeout=60)
            wait_for("the window", window.x_windows)
            first = window.x_windows()
            for n in range(25):
                status, result = hub.api("POST", "/screens/w1/captions", {"top": "RUN%d" % n})
                self.assertEqual((status, result.get("acked")), (200, ["w1"]), result)
            wait_for("the last run's caption", lambda: hub.screens().get("w1", {}).get(
                "state", {}).get("topText") == "RUN24", timeout=60)
            self.assertIsNone(window.process.poll())
            self.assertEqual(window.x_windows(), first)
            # The same window shows the last run's card.
            time.sleep(2)
            same(self, window.shown(first[0]), render_picture(["RUN24"] + NO_CLOCK[1:], ""),
                 "the window")
            with open(window.errors) as f:
                self.assertEqual(f.read(), "")
        finally:
            window.close()
            hub.stop()


def read_y4m(path):
    """The header and the frames of a 4:4:4 Y4M file, checked to be whole."""
    with open(path, "rb") as f:
        data = f.read()
    header, _, rest = data.partition(b"\n")
    fields = dict((w[:1], w[1:]) for w in header.split()[1:])
    size = int(fields[b"W"]) * int(fields[b"H"]) * 3
    frames = []
    while rest:
        assert rest.startswith(b"FRAME\n"), "no FRAME at byte %d" % (len(data) - len(rest))
        frames.append(rest[6:6 + size])
        assert len(frames[-1]) == size, "a frame cut short"
        rest = rest[6 + size:]
    return header, frames


def read_wav(path):
    """The rate and the 16-bit mono samples of a WAV file, checked to be whole."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    assert int.from_bytes(data[4:8], "little") == len(data) - 8
    assert data.count(b"RIFF") == 1
    rate = int.from_bytes(data[24:28], "little")
    at = data.index(b"data")
    size = int.from_bytes(data[at + 4:at + 8], "little")
    samples = data[at + 8:]
    assert size == len(samples), (size, len(samples))
    return rate, [int.from_bytes(samples[i:i + 2], "little", signed=True)
                  for i in range(0, len(samples), 2)]


class LiveRender(unittest.TestCase):
    def test_a_restart_carries_the_streams_on(self):
        hub = Hub()
        y4m, wav = os.path.join(SCRATCH, "live.y4m"), os.path.join(SCRATCH, "live.wav")
        args = NO_CLOCK + ["1000"]  # a tone all the way, restarts and all
        live = subprocess.Popen([RENDER, "--realtime", "--hub", "ws://127.0.0.1:%d" % hub.port,
                                 "--screen", "r1", "--fps", "25", "--y4m", y4m, "--wav", wav,
                                 "--"] + args, stdin=subprocess.PIPE)
        try:
            hub.wait_screens({"r1"})
            for top in ("ONE", "TWO"):
                time.sleep(1)
                status, result = hub.api("POST", "/screens/r1/captions", {"top": top})
                self.assertEqual(status, 200, result)
            wait_for("the second restart", lambda: hub.screens()["r1"]["state"]["topText"] == "TWO")
            self.assertEqual(hub.screens()["r1"]["args"], ["TWO"] + args[1:])
            time.sleep(1.5)
        finally:
            live.terminate()
            self.assertEqual(live.wait(timeout=20), 0)
            hub.stop()
        header, frames = read_y4m(y4m)
        self.assertTrue(header.startswith(b"YUV4MPEG2 W640 H480 F25:1"), header)
        rate, samples = read_wav(wav)
        # As long as each other, to a frame: no gap in either.
        self.assertGreater(len(frames), 75)
        self.assertAlmostEqual(len(samples) / rate, len(frames) / 25, delta=0.04)
        # The tone sounds on through each restart: no stretch of silence.
        quiet = longest = 0
        for sample in samples:
            quiet = quiet + 1 if abs(sample) < 64 else 0
            longest = max(longest, quiet)
        self.assertLess(longest, rate // 1000, "a silence of %d samples" % longest)
        # The last frame is the card with the last arguments.
        card = os.path.join(SCRATCH, "card.y4m")
        subprocess.run([RENDER, "--seconds", "3", "--fps", "25", "--y4m", card, "--",
                        "TWO"] + args[1:], check=True)
        self.assertEqual(frames[-1], read_y4m(card)[1][-1])


class Refusals(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.token_file = os.path.join(SCRATCH, "token")
        cls.hub = Hub(token_file=cls.token_file)

    @classmethod
    def tearDownClass(cls):
        cls.hub.stop()

    def test_the_token_file_is_the_owners_alone(self):
        self.assertEqual(os.stat(self.token_file).st_mode & 0o777, 0o600)
        self.assertGreaterEqual(len(self.hub.token), 32)

    def test_each_bad_request_has_a_clear_status(self):
        hub = self.hub
        good = {"Authorization": "Bearer " + hub.token}
        cases = [
            # (what, method, path, body, headers, status, words in the error)
            ("no token", "GET", "/api/v1/screens", None, {}, 401, "token"),
            ("wrong token", "GET", "/api/v1/screens", None,
             {"Authorization": "Bearer " + "x" * len(hub.token)}, 401, "wrong token"),
            ("wrong Origin", "GET", "/api/v1/screens", None,
             dict(good, Origin="http://elsewhere.example"), 403, "another site"),
            ("malformed JSON", "POST", "/api/v1/screens/all/keys", b'{"keys": ', good, 400,
             "JSON"),
            ("unknown screen", "POST", "/api/v1/screens/nobody/keys", b'{"keys": "a"}', good,
             404, "unknown screen 'nobody'"),
            ("bad key script", "POST", "/api/v1/screens/all/keys", b'{"keys": "<Nope>"}', good,
             400, "bad key '<Nope>'"),
            ("unknown field", "POST", "/api/v1/screens/all/args", b'{"colour": "red"}', good,
             400, "unknown field"),
            ("oversized body", "POST", "/api/v1/screens/all/keys",
             b'{"keys": "' + b"a " * 40000 + b'"}', good, 413, "too large"),
            ("wrong method", "DELETE", "/api/v1/screens", None, good, 405, "method"),
        ]
        for what, method, path, body, headers, status, words in cases:
            with self.subTest(what):
                got, data = hub.request(method, path, headers=headers, raw=body)
                self.assertEqual(got, status, data[:200])
                self.assertIn(words, json.loads(data)["error"])
        got, _ = hub.request("GET", "/api/v1/screens", headers=good)
        self.assertEqual(got, 200)

    def test_osc_answers_every_command_with_its_outcome(self):
        def osc_string(text):
            data = text.encode() + b"\0"
            return data + b"\0" * (-len(data) % 4)

        cases = [
            # (address, arguments, done, words in the answer)
            ("/miranox/all/keys", ["c"], 1, "acked"),
            ("/miranox/nobody/keys", ["c"], 0, "unknown screen 'nobody'"),
            ("/miranox/all/keys", ["<Nope>"], 0, "bad key '<Nope>'"),
            ("/miranox/all/captions", ["ONE"], 0, "captions takes 2"),
            ("/miranox/all/colour", ["red"], 0, "no such action"),
            ("/other/thing", [], 0, "give /miranox/SCREEN/keys"),
        ]
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as udp:
            udp.settimeout(10)
            for address, words, done, answer in cases:
                with self.subTest(address=address, words=words):
                    message = osc_string(address) + osc_string("," + "s" * len(words))
                    message += b"".join(osc_string(w) for w in words)
                    udp.sendto(message, ("127.0.0.1", self.hub.osc_port))
                    reply = udp.recv(65536)
                    self.assertTrue(reply.startswith(osc_string("/miranox/reply") + osc_string(",sis")))
                    self.assertIn(address.encode(), reply)
                    # The int after the echoed address: 1 done, 0 not.
                    rest = reply[len(osc_string("/miranox/reply") + osc_string(",sis")
                                     + osc_string(address)):]
                    self.assertEqual(int.from_bytes(rest[:4], "big"), done)
                    self.assertIn(answer.encode(), rest[4:])

    def test_a_socket_from_another_site_is_refused(self):
        got, _ = self.hub.request("GET", "/api/v1/screen", headers={
            "Connection": "Upgrade", "Upgrade": "websocket", "Sec-WebSocket-Version": "13",
            "Sec-WebSocket-Key": "dGhlIHNhbXBsZSBub25jZQ==", "Origin": "http://elsewhere.example"})
        self.assertEqual(got, 403)

    def test_sockets_refuse_bad_messages_and_the_hub_keeps_serving(self):
        page = BROWSER.new_page()
        try:
            page.send("Page.navigate", {"url": self.hub.base + "/control"})
            time.sleep(1)
            # From a page of the hub's own origin: each socket's answer and close code.
            results = page.evaluate("""(async () => {
              function talk(path, messages) {
                return new Promise(resolve => {
                  const got = [];
                  const ws = new WebSocket("ws://" + location.host + path);
                  ws.onopen = () => messages.forEach(m => ws.send(m));
                  ws.onmessage = e => got.push(JSON.parse(e.data));
                  ws.onclose = e => resolve({code: e.code, got: got});
                  setTimeout(() => { ws.close(); }, 5000);
                });
              }
              return {
                wrongToken: await talk("/api/v1/events", ['{"token":"nope"}']),
                notJson: await talk("/api/v1/screen", ['{"type":', '{"type":"hello","screen":"s1"}']),
                unnamed: await talk("/api/v1/screen", ['{"type":"hello","screen":"no spaces"}']),
                oversized: await talk("/api/v1/screen", ['"' + "x".repeat(2 << 20) + '"']),
              };
            })()""", timeout=30)
        finally:
            BROWSER.send("Target.closeTarget", {"targetId": page.target})
        self.assertEqual(results["wrongToken"]["code"], 1008)
        self.assertIn("wrong token", results["wrongToken"]["got"][0]["message"])
        self.assertEqual(results["notJson"]["got"][0]["message"], "not a JSON message")
        self.assertEqual(results["notJson"]["got"][1]["type"], "welcome")
        self.assertEqual(results["unnamed"]["code"], 1008)
        # Let go at once, with or without a close frame.
        self.assertIn(results["oversized"]["code"], (1006, 1009))
        got, _ = self.hub.request("GET", "/api/v1/screens",
                                  headers={"Authorization": "Bearer " + self.hub.token})
        self.assertEqual(got, 200)


def openssl(*args):
    subprocess.run(["openssl"] + list(args), check=True, capture_output=True)


class Tls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if shutil.which("openssl") is None:
            raise unittest.SkipTest("openssl is not installed")
        # A small site's own authority, and hub certificates it signed: one
        # for this machine, one for another host.
        cls.ca, ca_key = os.path.join(SCRATCH, "ca.pem"), os.path.join(SCRATCH, "ca.key")
        openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                "/CN=MIRANOX test authority", "-keyout", ca_key, "-out", cls.ca,
                "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign")
        cls.certs = {}
        for name, names in (("here", "IP:127.0.0.1,DNS:localhost"),
                            ("elsewhere", "DNS:elsewhere.example")):
            key, request = (os.path.join(SCRATCH, name + ext) for ext in (".key", ".csr"))
            cert, extensions = (os.path.join(SCRATCH, name + ext) for ext in (".pem", ".ext"))
            with open(extensions, "w") as f:
                f.write("subjectAltName=%s\n" % names)
            openssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", "/CN=" + name,
                    "-keyout", key, "-out", request)
            openssl("x509", "-req", "-in", request, "-CA", cls.ca, "-CAkey", ca_key,
                    "-CAcreateserial", "-days", "1", "-extfile", extensions, "-out", cert)
            cls.certs[name] = (cert, key)

    def start_hub(self, cert):
        port = free_port()
        hub = subprocess.Popen([HUB, "--port", str(port), "--cert", cert[0], "--key", cert[1],
                                "--osc-port", str(free_port(socket.SOCK_DGRAM))],
                               stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (hub.terminate(), hub.wait(timeout=10)))
        self.assertIn("https://127.0.0.1:%d/" % port, hub.stdout.readline())
        return port

    def live_render(self, name, joining):
        errors = open(os.path.join(SCRATCH, name + ".err"), "w+")
        render = subprocess.Popen([RENDER, "--realtime", "--screen", name, "--state", os.devnull]
                                  + joining + ["--"] + NO_CLOCK, stdin=subprocess.PIPE,
                                  stderr=errors)

        def stop():
            render.terminate()
            render.wait(timeout=10)
            errors.close()
        self.addCleanup(stop)
        return render, errors

    def screens(self, port, host_checked=True):
        context = ssl.create_default_context(cafile=self.ca)
        context.check_hostname = host_checked
        with urllib.request.urlopen("https://localhost:%d/api/v1/screens" % port,
                                    context=context, timeout=20) as response:
            return {s["name"] for s in json.loads(response.read())["screens"]}

    def test_cert_and_key_serve_https(self):
        port = self.start_hub(self.certs["here"])
        self.assertEqual(self.screens(port), set())
        # Plain HTTP to it is no request.
        with self.assertRaises(Exception):
            urllib.request.urlopen("http://127.0.0.1:%d/" % port, timeout=20).read()

    def test_native_screens_join_only_a_hub_whose_certificate_they_trust(self):
        port = self.start_hub(self.certs["here"])
        window = Window(None, "w1", NO_CLOCK, joining=[
            "--hub", "wss://127.0.0.1:%d" % port, "--hub-ca", self.ca])
        self.addCleanup(window.close)
        self.live_render("r1", ["--hub", "wss://localhost:%d" % port, "--hub-ca", self.ca])
        # Without the site's authority the system's do not know the hub.
        untrusting, told = self.live_render("r2", ["--hub", "wss://127.0.0.1:%d" % port])
        wait_for("w1 and r1", lambda: self.screens(port) == {"w1", "r1"}, timeout=60,
                 shown=lambda: self.screens(port))
        # A hub whose certificate is for another host, from the same authority.
        elsewhere = self.start_hub(self.certs["elsewhere"])
        misnamed, misnamed_told = self.live_render("r3", [
            "--hub", "wss://127.0.0.1:%d" % elsewhere, "--hub-ca", self.ca])
        # Plain ws:// to a hub that speaks only TLS.
        plain = self.live_render("r4", ["--hub", "ws://127.0.0.1:%d" % port])
        cases = [
            (untrusting, told, "wss://127.0.0.1:%d" % port,
             "its certificate is not trusted: unable to get local issuer certificate"),
            (misnamed, misnamed_told, "wss://127.0.0.1:%d" % elsewhere,
             "its certificate is not trusted: IP address mismatch"),
            (plain[0], plain[1], "ws://127.0.0.1:%d" % port,
             "no screen's WebSocket there (a hub served over HTTPS is joined at wss://)"),
        ]
        def lines(errors):
            errors.seek(0)
            return errors.read().splitlines()
        for _, errors, _, _ in cases:
            wait_for("a refusal told", lambda: lines(errors), timeout=60)
        time.sleep(3)  # more tries, each refused, none told again
        for render, errors, where, why in cases:
            self.assertIsNone(render.poll())
            told_lines = lines(errors)
            self.assertEqual(len(told_lines), 1, told_lines)
            self.assertTrue(told_lines[0].startswith(
                "miranox-render: cannot join the hub at %s: %s" % (where, why)), told_lines)
            self.assertTrue(told_lines[0].endswith("; trying again"), told_lines)
        self.assertEqual(self.screens(port), {"w1", "r1"})
        self.assertEqual(self.screens(elsewhere, host_checked=False), set())


def main():
    global HUB, MIRANOX, RENDER, BROWSER, SCRATCH
    HUB, MIRANOX, RENDER = sys.argv[1:4]
    group = sys.argv[4]
    for tool in ("Xvfb", "xdotool", "import", "oscsend"):
        if shutil.which(tool) is None:
            print("%s is not installed" % tool)
            sys.exit(77)
    try:
        BROWSER = devtools.Browser()
    except devtools.BrowserUnavailable as error:
        print("Chromium is not available: %s" % error)
        sys.exit(77)
    SCRATCH = tempfile.mkdtemp(prefix="miranox-hub-test-")
    try:
        suite = unittest.defaultTestLoader.loadTestsFromName(group, sys.modules[__name__])
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    finally:
        BROWSER.close()
        shutil.rmtree(SCRATCH, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
