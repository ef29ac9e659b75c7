#!/usr/bin/env python3
"""Screens whose clocks are off by seconds run on the hub's clock: offsets, the seconds digit, the ticks.

usage: hub_clock_test.py HUB MIRANOX MIRANOX_RENDER DIGIT_PROBE

A hub, two windows under Xvfb (their clocks put off with faketime) and two
pages in headless Chromium (their clocks put off through Date.now, the
page's clock source), all on 127.0.0.1. After joining, the offsets the hub
reports must match what was put in, and every screen's seconds digit must
change on the hub's second: for the windows as the X server shows it (the
probe reads the digit's pixels in a tight loop), for the pages as the canvas
is drawn. The phases are printed; the test holds them to a bound a loaded
machine keeps (the benchmark bench/hub_clock_spread.py, which runs the same
screens for minutes, reports the real spread). The two windows' time-signal
ticks are recorded from their sound, one window on each channel of a private
PulseAudio server's null sink, and held left against right.

Exit status 77 (a skip for ctest) when Chromium, Xvfb or faketime is missing;
the ticks' test alone is skipped, saying why, when PulseAudio cannot start.
"""

import array
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import hub_test  # noqa: E402
from hub_test import Hub, wait_for, devtools  # noqa: E402

PROBE = None
SECONDS = 6.0
# The seconds box of the card's clock (card_regions.h's "second"), on the
# screen of an 800x600 Xvfb that shows the window in its middle; on the canvas
# at the card's own place.
SECOND_BOX = (490, 241, 33, 17)
WINDOW_ORIGIN = (80, 60)
# What is put in: each screen's clock minus the hub's, in milliseconds.
WINDOWS = {"win-minus5": -5000.0, "win-plus2.5": 2500.0}
PAGES = {"page-plus0.3": 300.0, "page-minus5": -5000.0}
# What the test holds to. The offsets come from the hub's own answers and
# are good to tens of microseconds; the 1 ms is the figure asked of them.
OFFSET_BOUND_MS = 1.0
# The median phase of a screen's digit changes: the windows wake on the
# second to within a fraction of a millisecond and the pages to a timer's
# slack, but a loaded machine may hold any process up for milliseconds.
WINDOW_PHASE_BOUND_MS = 5.0
PAGE_PHASE_BOUND_MS = 20.0


def phase_ms(micros):
    """Where a realtime moment falls in its second, -500..500 ms from the nearest."""
    into = (micros % 1_000_000) / 1000.0
    return into - 1000.0 if into >= 500.0 else into


class ClockWindow(hub_test.Window):
    """The window program under Xvfb, its clock put off by faketime.

    faketime puts the monotonic clock off by as much: with it left alone
    (FAKETIME_DONT_FAKE_MONOTONIC), libfaketime's clock_nanosleep returns at
    once and the program's sleeps would spin.
    """

    def __init__(self, hub, name, offset_ms, env=None):
        super().__init__(hub, name, [], prefix=["faketime", "-f", "%+.3fs" % (offset_ms / 1000.0)],
                         env_extra=env)


# The page's clock source put off: Date.now, which the page reads its wall
# clock by, runs offset_ms away from the machine's.
SHIFT_DATE = """(function () {
  var machine = Date.now;
  Date.now = function () { return machine.call(Date) + %r; };
})();"""

# Page-side probe: every present that changes the seconds box, stamped with
# the machine's clock (performance.timeOrigin + performance.now(), which the
# shift above leaves alone), in microseconds.
WATCH_DIGIT = """(function () {
  var page = miranoxPage, present = page.present, last = null;
  var context = page.card.getContext("2d");
  window.digitChanges = [];
  page.present = function () {
    present.apply(page, arguments);
    var data = context.getImageData(%d, %d, %d, %d).data, hash = 0;
    for (var i = 0; i < data.length; i += 4) hash = (hash * 31 + data[i] + data[i + 1]) | 0;
    if (last !== null && hash !== last)
      digitChanges.push(Math.round((performance.timeOrigin + performance.now()) * 1000));
    last = hash;
  };
  return 0;
})()""" % SECOND_BOX


def open_clock_page(hub, name, offset_ms):
    browser = hub_test.BROWSER
    target = browser.send("Target.createTarget", {"url": "about:blank", "newWindow": True})
    session = browser.send("Target.attachToTarget",
                           {"targetId": target["targetId"], "flatten": True})["sessionId"]
    page = devtools.Page(browser, target["targetId"], session)
    page.send("Page.enable")
    page.send("Page.addScriptToEvaluateOnNewDocument", {"source": SHIFT_DATE % offset_ms})
    page.send("Page.navigate", {"url": hub.base + "/?screen=" + name})
    return page


# The sound wall: one null sink of two channels, a mono sink on each of its
# channels (one per window), recorded as one stereo stream from its monitor,
# so both windows' ticks land on one sample clock.
SOUND_RATE = 48000
SOUND_SECONDS = 11.0
WALL_SCRIPT = """load-module module-null-sink sink_name=wall channels=2 channel_map=front-left,front-right rate=%(rate)d
load-module module-remap-sink sink_name=left master=wall channels=1 master_channel_map=front-left channel_map=mono remix=no
load-module module-remap-sink sink_name=right master=wall channels=1 master_channel_map=front-right channel_map=mono remix=no
load-module module-native-protocol-unix socket=%(socket)s auth-anonymous=1
"""
# The median difference of the two windows' tick onsets; the ticks start at
# their exact samples, so what is left is each window's wake on its second.
TICK_SPREAD_BOUND_MS = 2.0


class SoundWall:
    """A private PulseAudio server with the wall's sinks on a socket in a temp dir."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="miranox-sound-wall-")
        socket = os.path.join(self.dir, "native")
        script = os.path.join(self.dir, "wall.pa")
        with open(script, "w") as f:
            f.write(WALL_SCRIPT % {"rate": SOUND_RATE, "socket": socket})
        self.env = dict(os.environ, HOME=self.dir, XDG_RUNTIME_DIR=self.dir,
                        PULSE_SERVER="unix:" + socket)
        self.log = open(os.path.join(self.dir, "log"), "w+")
        self.server = subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "-n", "-F", script,
             "--use-pid-file=no", "--log-target=stderr"], env=self.env,
            stdout=self.log, stderr=subprocess.STDOUT)
        self.up = False
        deadline = time.monotonic() + 15
        while time.monotonic() < deadline and self.server.poll() is None:
            if subprocess.run(["pactl", "list", "short", "sinks"], env=self.env,
                              capture_output=True, timeout=10).returncode == 0:
                self.up = True
                break
            time.sleep(0.2)

    def why_down(self):
        self.log.seek(0)
        return self.log.read()[-2000:]

    def window_env(self, sink):
        return {"SDL_AUDIODRIVER": "pulseaudio", "PULSE_SERVER": self.env["PULSE_SERVER"],
                "PULSE_SINK": sink}

    def record(self, seconds):
        """Both channels of the wall for `seconds`: (left, right) lists of samples."""
        raw = os.path.join(self.dir, "wall.raw")
        with open(raw, "wb") as out:
            rec = subprocess.Popen(["parec", "-d", "wall.monitor", "--raw", "--format=s16le",
                                    "--rate=%d" % SOUND_RATE, "--channels=2"],
                                   env=self.env, stdout=out)
            time.sleep(seconds)
            rec.terminate()
            rec.wait(timeout=10)
        samples = array.array("h")
        with open(raw, "rb") as f:
            samples.frombytes(f.read())
        return samples[0::2], samples[1::2]

    def close(self):
        if self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


def tick_onsets(channel):
    """The sample of each tick's start: the first sample past a quarter of the
    loudest after at least 300 ms below it."""
    peak = max((abs(v) for v in channel), default=0)
    if peak < 1000:
        return []
    threshold, quiet_for = peak // 4, int(0.3 * SOUND_RATE)
    onsets, last_loud = [], -quiet_for
    for i, v in enumerate(channel):
        if abs(v) > threshold:
            if i - last_loud >= quiet_for:
                onsets.append(i)
            last_loud = i
    return onsets


def paired_spreads_ms(left, right):
    """Left minus right for each left onset with a right one within 100 ms, in ms."""
    spreads = []
    for l in left:
        r = min(right, key=lambda r: abs(r - l), default=None)
        if r is not None and abs(r - l) < 0.1 * SOUND_RATE:
            spreads.append((l - r) * 1000.0 / SOUND_RATE)
    return spreads


def digit_changes(windows, pages, seconds):
    """Each screen's moments of a change of its seconds digit over `seconds`, in microseconds.

    For a window, the end of the X server reading that first showed it (the
    server took it between the reading before and that one's end); for a
    page, when the canvas was drawn. windows and pages: {name: screen}.
    """
    for page in pages.values():
        page.evaluate(WATCH_DIGIT)
    changes = {}
    with tempfile.TemporaryDirectory() as scratch:
        probes = []
        # The windows' probes side by side; the pages draw meanwhile.
        for name, window in windows.items():
            out = open(os.path.join(scratch, window.display[1:]), "w+")
            x, y, width, height = SECOND_BOX
            region = [x + WINDOW_ORIGIN[0], y + WINDOW_ORIGIN[1], width, height]
            probes.append((name, out, subprocess.Popen(
                [PROBE] + [str(v) for v in region] + [str(seconds)],
                env=dict(os.environ, DISPLAY=window.display), stdout=out, text=True)))
        for name, out, probe in probes:
            probe.wait(timeout=seconds + 30)
            if probe.returncode != 0:
                raise AssertionError("the probe of %s failed" % name)
            out.seek(0)
            changes[name] = [int(line.split()[1]) for line in out.read().splitlines()]
            out.close()
    for name, page in pages.items():
        changes[name] = page.evaluate("digitChanges")
    return changes


def report(name, phases):
    print("%-12s %2d changes, phase after the hub's second: median %+.3f ms, min %+.3f, max %+.3f"
          % (name, len(phases), statistics.median(phases), min(phases), max(phases)), flush=True)
    print("             each: %s" % " ".join("%+.3f" % p for p in phases), flush=True)


class Clock(unittest.TestCase):
    def test_screens_with_clocks_off_by_seconds_tick_on_the_hub_second(self):
        hub = Hub()
        windows, pages, pages_to_close = [], [], []
        try:
            windows = [ClockWindow(hub, name, offset) for name, offset in WINDOWS.items()]
            pages = [open_clock_page(hub, name, offset) for name, offset in PAGES.items()]
            names = set(WINDOWS) | set(PAGES)
            hub.wait_screens(names, timeout=60)
            wait_for("every screen synced", lambda: all(
                hub.screens()[n]["clock"].get("state") == "synced" for n in names), timeout=30,
                shown=lambda: {n: s["clock"] for n, s in hub.screens().items()})
            time.sleep(3)  # a few samples after the burst; a step is over

            screens = hub.screens()
            for name, put in list(WINDOWS.items()) + list(PAGES.items()):
                clock = screens[name]["clock"]
                print("%-12s put in %+9.3f ms, hub reports offset %+10.4f ms, rtt %.3f ms, "
                      "error %.3f ms" % (name, put, clock["offsetMs"], clock["rttMs"],
                                         clock["errorMs"]), flush=True)
                # offsetMs is the hub's clock minus the screen's.
                self.assertLess(abs(clock["offsetMs"] + put), OFFSET_BOUND_MS, (name, clock))
                self.assertFalse(clock["stale"])

            # The control page: the event stream and the tiles carry the estimates.
            control = hub_test.open_page(hub, "control", [])
            pages_to_close = [control]
            control.send("Page.navigate", {"url": hub.base + "/control"})
            wait_for("the control page", lambda: control.evaluate(
                "document.querySelectorAll('.tile').length") == 4)
            control.evaluate(hub_test.LISTEN_TO_EVENTS)
            changes = digit_changes(dict(zip(WINDOWS, windows)), dict(zip(PAGES, pages)), SECONDS)
            for name in list(WINDOWS) + list(PAGES):
                phases = [phase_ms(m) for m in changes[name]]
                report(name, phases)
                self.assertGreaterEqual(len(phases), SECONDS - 2, name)
                bound = WINDOW_PHASE_BOUND_MS if name in WINDOWS else PAGE_PHASE_BOUND_MS
                self.assertLess(abs(statistics.median(phases)), bound, name)
                # Never before the second: a digit that changes early shows the
                # wrong time. (A page's stamps are the browser's clock, good to
                # a fraction of a millisecond of the machine's.)
                self.assertGreater(min(phases), -0.5 if name in WINDOWS else -2.0, name)

            told = {e["screen"] for e in control.evaluate("events")
                    if e["event"] == "clock" and e["clock"]["state"] == "synced"}
            self.assertEqual(told, names)
            tiles = control.evaluate(
                "[...document.querySelectorAll('.tile p.clock')].map(p => p.textContent)")
            self.assertEqual(len(tiles), 4)
            self.assertTrue(all(t.startswith("clock synced: offset ") for t in tiles), tiles)

            # Every screen shows the hub's time of day: the same second as
            # the hub, read from their state records.
            def seconds_agree():
                now = time.localtime()
                states = [s["state"] for s in hub.screens().values()]
                return all(s.get("minute") == now.tm_min and s.get("second") in (
                    now.tm_sec, (now.tm_sec + 59) % 60) for s in states)
            wait_for("the hub's second on every screen", seconds_agree, timeout=10,
                     shown=lambda: {n: (s["state"].get("minute"), s["state"].get("second"))
                                    for n, s in hub.screens().items()})

            # A hub that goes away: every screen keeps its estimate and says so.
            port, osc = hub.port, hub.osc_port
            hub.stop()
            for page in pages:
                wait_for("the page's estimate kept, stale", lambda: page.evaluate(
                    "miranoxHub.clock().synced && miranoxHub.clock().stale"), timeout=30)
            hub = Hub(port=port, osc_port=osc)
            hub.wait_screens(names, timeout=60)
            wait_for("every screen synced again", lambda: all(
                hub.screens()[n]["clock"].get("state") == "synced" for n in names), timeout=30)
        finally:
            for window in windows:
                window.close()
            for page in pages + pages_to_close:
                hub_test.BROWSER.send("Target.closeTarget", {"targetId": page.target})
            hub.stop()

    def test_two_windows_tick_together_as_their_sound_records_them(self):
        if shutil.which("pulseaudio") is None or shutil.which("parec") is None:
            self.skipTest("PulseAudio is not installed: the ticks are not recorded")
        wall = SoundWall()
        hub, windows = None, []
        try:
            if not wall.up:
                self.skipTest("PulseAudio does not start: " + wall.why_down())
            hub = Hub()
            windows = [ClockWindow(hub, name, offset, env=wall.window_env(sink))
                       for (name, offset), sink in zip(WINDOWS.items(), ("left", "right"))]
            hub.wait_screens(set(WINDOWS), timeout=60)
            wait_for("both windows synced", lambda: all(
                hub.screens()[n]["clock"].get("state") == "synced" for n in WINDOWS), timeout=30)
            hub.api("POST", "/screens/all/keys", {"keys": "t"})  # the time signal on
            time.sleep(3)
            left, right = wall.record(SOUND_SECONDS)
            onsets = [tick_onsets(left), tick_onsets(right)]
            print("ticks recorded: %d left, %d right" % tuple(map(len, onsets)), flush=True)
            spreads = paired_spreads_ms(*onsets)
            self.assertGreaterEqual(len(spreads), SOUND_SECONDS - 3, onsets)
            print("tick onsets left minus right: median %+.3f ms, max |spread| %.3f ms over %d"
                  % (statistics.median(spreads), max(abs(x) for x in spreads), len(spreads)),
                  flush=True)
            print("             each: %s" % " ".join("%+.3f" % x for x in spreads), flush=True)
            self.assertLess(abs(statistics.median(spreads)), TICK_SPREAD_BOUND_MS, spreads)
        finally:
            for window in windows:
                window.close()
            if hub is not None:
                hub.stop()
            wall.close()

    def test_a_screen_that_asks_too_often_is_refused_clearly(self):
        hub = Hub()
        try:
            page = open_clock_page(hub, "asker", 0.0)
            hub.wait_screens({"asker"})
            got = page.evaluate("""new Promise(resolve => {
                var socket = window.flood = new WebSocket("ws://" + location.host + "/api/v1/screen"), got = [];
                socket.onopen = () => socket.send(JSON.stringify({type: "hello", screen: "flood"}));
                socket.onmessage = e => {
                  var m = JSON.parse(e.data);
                  got.push(m);
                  if (m.type === "welcome")
                    for (var i = 0; i < 40; ++i) socket.send(JSON.stringify({type: "time", t0: i}));
                  if (got.length === 41) resolve(got);
                };
                setTimeout(() => resolve(got), 10000);
            })""")
            answers = [m for m in got if m["type"] == "time"]
            refusals = [m for m in got if m["type"] == "error"]
            self.assertEqual(len(answers), 16)
            self.assertEqual([m["t0"] for m in answers], list(range(16)))
            self.assertTrue(all(m["t1"] <= m["t2"] for m in answers))
            self.assertEqual(len(refusals), 24)
            self.assertIn("at most 16 requests at once", refusals[0]["message"])
            # The screen that asked too often is still a screen.
            self.assertIn("flood", hub.screens())
            page.evaluate("flood.close(), 0")
        finally:
            hub.stop()


def main():
    global PROBE
    hub_test.HUB, hub_test.MIRANOX, hub_test.RENDER, PROBE = sys.argv[1:5]
    for tool in ("Xvfb", "faketime"):
        if shutil.which(tool) is None:
            print("%s is not installed" % tool)
            sys.exit(77)
    try:
        hub_test.BROWSER = devtools.Browser()
    except devtools.BrowserUnavailable as error:
        print("Chromium is not available: %s" % error)
        sys.exit(77)
    hub_test.SCRATCH = tempfile.mkdtemp(prefix="miranox-hub-clock-test-")
    try:
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(Clock)
        result = unittest.TextTestRunner(verbosity=2).run(suite)
    finally:
        hub_test.BROWSER.close()
        shutil.rmtree(hub_test.SCRATCH, ignore_errors=True)
    sys.exit(0 if result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
