#!/usr/bin/env python3
"""Browser tests of the web page in a headless Chromium, held against miranox-render.

usage: web_test.py SITE_DIR MIRANOX_RENDER [unittest arguments]

Under virtual time the page's clock, timers and Date run as fast as the
program lets them, from a start date of our choosing; the canvas is then read
back pixel for pixel and compared with the PNG miranox-render writes for the
same keys at the same instant. The sound tests render the page's AudioWorklet
offline against the WAV export, and time the ticks of a real-time run.

Exit status 77 (a skip for ctest) only when Chromium cannot be started.
"""

import base64
import functools
import http.server
import json
import os
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import wave
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import devtools  # noqa: E402

SITE = None
RENDER = None
BROWSER = None
SERVER = None

# 2023-11-14 22:13:20.500 UTC: a Tuesday, well away from the clock's sweeps.
START_EPOCH = 1700000000.5


# --- Pictures ------------------------------------------------------------------
def png_rgb(path):
    """The pixels of an 8-bit or smaller palette or RGB(A) PNG as RGB bytes."""
    with open(path, "rb") as f:
        data = f.read()
    pos, chunks = 8, {}
    idat = b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IDAT":
            idat += body
        else:
            chunks[kind] = body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[b"IHDR"])
    assert interlace == 0, "interlaced PNG"
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    bits = depth * channels
    stride = (width * bits + 7) // 8
    step = max(1, bits // 8)
    raw = zlib.decompress(idat)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    out = bytearray()
    palette = chunks.get(b"PLTE", b"")
    for line in rows:
        if colour == 3:
            per = 8 // depth
            for x in range(width):
                index = (line[x // per] >> (8 - depth * (x % per + 1))) & ((1 << depth) - 1)
                out += palette[3 * index:3 * index + 3]
        else:
            for x in range(width):
                px = line[x * channels:(x + 1) * channels]
                out += px[:3] if channels >= 3 else bytes([px[0]] * 3)
    return bytes(out)


def describe_difference(got, want):
    differing = [i // 3 for i in range(0, len(want), 3) if got[i:i + 3] != want[i:i + 3]]
    if not differing:
        return "equal"
    xs = [p % 640 for p in differing]
    ys = [p // 640 for p in differing]
    return "%d pixels differ, within x %d..%d, y %d..%d" % (
        len(differing), min(xs), max(xs), min(ys), max(ys))


# --- Keys ----------------------------------------------------------------------
# DevTools key events and miranox-render's names for the keys the tests type.
NAMED_KEYS = {
    "Escape": (27, "<Esc>"), "ArrowUp": (38, "<Up>"), "ArrowDown": (40, "<Down>"),
    "F1": (112, "<F1>"), "Enter": (13, "<Enter>"),
}


def dispatch_key(page, key, modifiers=0):
    """Types a key through the browser's input pipeline (DevTools Input)."""
    if key in NAMED_KEYS or key == "Pause":
        code = 19 if key == "Pause" else NAMED_KEYS[key][0]
        down = {"type": "rawKeyDown", "key": key, "code": key,
                "windowsVirtualKeyCode": code, "modifiers": modifiers}
    else:
        down = {"type": "keyDown", "key": key, "text": key, "unmodifiedText": key,
                "code": "Key" + key.upper(), "windowsVirtualKeyCode": ord(key.upper()),
                "modifiers": modifiers}
    page.send("Input.dispatchKeyEvent", down)
    page.send("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": down["code"],
                                         "windowsVirtualKeyCode": down["windowsVirtualKeyCode"],
                                         "modifiers": modifiers})


# --- A page under virtual time ---------------------------------------------------
class CardPage:
    """The page opened under virtual time, with the program started."""

    def __init__(self, url, start_epoch=START_EPOCH, console=False):
        self.page = BROWSER.new_page()
        self.page.send("Page.enable")
        if console:
            self.page.send("Runtime.enable")
        self.page.send("Emulation.setTimezoneOverride", {"timezoneId": "UTC"})
        self.page.send("Emulation.setVirtualTimePolicy",
                       {"policy": "pause", "initialVirtualTime": start_epoch})
        self.page.send("Page.navigate", {"url": url})
        for _ in range(100):
            self.advance(50)
            if self.value("typeof miranoxPage == 'object' && miranoxPage.presents > 0"):
                break
        else:
            raise AssertionError("the program never showed its screen")
        self.start_date_ms, self.start_perf_ms = self.value(
            "[miranoxPage.startDateMs, miranoxPage.startPerfMs]")
        self.keys = []  # (wall ms, render name)

    def value(self, expression):
        return self.page.evaluate(expression)

    def console_warnings(self):
        """The lines the page has written to its console as warnings (stderr)."""
        lines = []
        while True:
            try:
                event = self.page.wait_event(
                    "Runtime.consoleAPICalled", timeout=0.5,
                    where=lambda params: params.get("type") == "warning")
            except RuntimeError:
                return lines
            lines.append(" ".join(str(arg.get("value")) for arg in event.get("args", [])))

    def advance(self, ms):
        self.page.send("Emulation.setVirtualTimePolicy", {
            "policy": "pauseIfNetworkFetchesPending", "budget": ms})
        self.page.wait_event("Emulation.virtualTimeBudgetExpired")

    def wall_ms(self, perf_ms):
        return self.start_date_ms + (perf_ms - self.start_perf_ms)

    def advance_to_wall(self, wall_ms):
        now = self.wall_ms(self.value("performance.now()"))
        if wall_ms > now:
            self.advance(wall_ms - now)

    def key(self, key, ctrl=False):
        """Types a key at the present instant of virtual time.

        The key-down event is raised by a timer of the page, so that it runs
        at a known instant: one that comes through the browser's input
        pipeline (dispatch_key) is taken while virtual time stands still, and
        the next tasks then run up to about 50 ms of virtual time late, at
        random. The page's own listener takes either alike.
        """
        taken = self.value("miranoxPage.keyLog.length")
        self.value("setTimeout(() => window.dispatchEvent(new KeyboardEvent('keydown', "
                   "{key: %s, ctrlKey: %s, cancelable: true})), 0), 0"
                   % (json.dumps(key), json.dumps(ctrl)))
        self.advance(1)
        log = self.value("miranoxPage.keyLog")
        assert len(log) == taken + 1, "the program did not take %r" % key
        self.keys.append((self.wall_ms(log[-1][0]),
                          NAMED_KEYS[key][1] if key in NAMED_KEYS else key))

    def canvas(self):
        """The canvas as RGB bytes, and the wall time of its last present."""
        encoded, last_present = self.value("""(() => {
            const c = document.getElementById('screen');
            const d = c.getContext('2d').getImageData(0, 0, 640, 480).data;
            let s = '';
            for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
            return [btoa(s), miranoxPage.lastPresentMs];
        })()""")
        return base64.b64decode(encoded), self.wall_ms(last_present)

    def close(self):
        BROWSER.send("Target.closeTarget", {"targetId": self.page.target})


def render_png(start_wall_ms, keys, at_wall_ms, args=()):
    """miranox-render's picture at at_wall_ms of a run started at start_wall_ms."""
    # --start takes hundredths: the run starts a little earlier and its keys
    # and stop keep their wall-clock moments.
    start = int(start_wall_ms) // 10 * 10
    stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(start / 1000))
    stamp += ".%02d" % (start % 1000 // 10)
    script, previous = [], start
    for wall, name in keys:
        script.append("+%.3f" % ((wall - previous) / 1000))
        script.append(name)
        previous = wall
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "card.png")
        command = [RENDER, "--start", stamp, "--seconds", "%.3f" % ((at_wall_ms - start) / 1000),
                   "--png", out]
        if script:
            command += ["--keys", " ".join(script)]
        subprocess.run(command + ["--"] + list(args), check=True, env=dict(os.environ, TZ="UTC"))
        return png_rgb(out)


def shown_difference(card, got, shown_at, args=()):
    """How the canvas differs from miranox-render's picture at its last present.

    The present showed the framebuffer as it stood at that moment, to within
    the millisecond of the page's clock; a present at the end of a delay shows
    what was drawn before it. So the picture is that of one of the
    milliseconds around it: "equal" when one of them matches.
    """
    differences = []
    for at in (int(shown_at), int(shown_at) - 1, int(shown_at) + 1):
        difference = describe_difference(got, render_png(card.start_date_ms, card.keys, at, args))
        if difference == "equal":
            return difference
        differences.append("at %+d ms: %s" % (at - card.start_date_ms, difference))
    return "; ".join(differences)


def real_time_page():
    """The page running in real time, with its sound started."""
    page = BROWSER.new_page()
    page.send("Page.navigate", {"url": site_url("index.html")})
    deadline = time.monotonic() + 30
    while not page.evaluate(
            "typeof miranoxPage == 'object' && miranoxPage.audioRate() > 0 && miranoxPage.presents > 0"):
        if time.monotonic() > deadline:
            raise AssertionError("the sound never started")
        time.sleep(0.1)
    return page


def site_url(name, query=""):
    return "http://127.0.0.1:%d/%s%s" % (SERVER.server_port, name, query)


class Pictures(unittest.TestCase):
    """The canvas equals miranox-render's picture at the same instant."""

    def check(self, card, args=()):
        got, shown_at = card.canvas()
        self.assertEqual(shown_difference(card, got, shown_at, args), "equal")

    def test_cards_from_the_address(self):
        cases = [
            ("", ()),
            ("?args=STUDIO~2+CAMERA~B+-+440", ("STUDIO~2", "CAMERA~B", "-", "440")),
            ("?bottom=Studio%20B&freq=250", ("VGA-TV", "Studio~B", "+", "250")),
            ("?top=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789&clock=-", ("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", "NEDERLAND~0", "-")),
            # Captions are read as UTF-8, as the window and the render tool read them.
            ("?top=Z%C3%BCrich", ("Zürich",)),
            ("?args=Z%C3%BCrich+Caf%C3%A9", ("Zürich", "Café")),
        ]
        for query, args in cases:
            with self.subTest(query=query):
                card = CardPage(site_url("index.html", query))
                card.advance_to_wall(card.start_date_ms + 2300)
                self.check(card, args)
                card.close()

    def test_a_caption_letter_without_a_glyph_is_named_in_the_console(self):
        # The window and the render tool warn of it on stderr in the same words.
        args = ("Zürich™",)
        card = CardPage(site_url("index.html", "?top=Z%C3%BCrich%E2%84%A2"), console=True)
        rendered = subprocess.run([RENDER, "--png", os.devnull, "--seconds", "0", "--"] + list(args),
                                  capture_output=True, text=True, check=True)
        want = [line.replace("miranox-render:", "miranox:", 1)
                for line in rendered.stderr.splitlines()]
        self.assertEqual(want, ["miranox: warning: '™' (U+2122) has no glyph; it is drawn as '?'"])
        self.assertEqual(card.console_warnings(), want)
        card.advance_to_wall(card.start_date_ms + 2300)
        self.check(card, args)
        card.close()

    def test_keys_reach_the_program(self):
        # A colour preset, each panel fully open, a page turned in the help
        # (the panel opens again over the first page, then shows the second).
        cases = [("i",), ("F1", "ArrowDown"), ("f",), ("v",), ("h",)]
        for keys in cases:
            with self.subTest(keys=keys):
                card = CardPage(site_url("index.html"))
                card.advance_to_wall(card.start_date_ms + 700)
                for key in keys:
                    card.key(key)
                    card.advance(400)
                card.advance(2000)
                self.check(card)
                card.close()

    def test_a_step_of_the_sweep_at_second_30(self):
        # From 22:13:29.60: at :30 the clock is drawn, and 100 ms later the
        # sweep starts in the cyan bar, a step every 8 ms.
        card = CardPage(site_url("index.html"), START_EPOCH + 9.1)
        second = (int(card.start_date_ms) // 1000 + 1) * 1000
        card.advance_to_wall(second + 100 + 8 * 12 + 4)
        got, shown_at = card.canvas()
        self.assertGreater(shown_at, second + 100, "nothing was shown during the sweep")
        self.assertEqual(shown_difference(card, got, shown_at), "equal")
        before = render_png(card.start_date_ms, [], second + 50)
        self.assertNotEqual(describe_difference(got, before), "equal", "no sweep on the canvas")
        card.close()


class RealKeys(unittest.TestCase):
    """Keys typed through the browser's input pipeline reach the program."""

    def test_typed_keys_change_the_card(self):
        # A colour preset and the help's first page, compared once the card
        # stands still (the instants of such keys are not exact).
        card = CardPage(site_url("index.html"))
        card.advance(300)
        for key in ("r", "F1"):
            dispatch_key(card.page, key)
            card.advance(2500)
        log = card.value("miranoxPage.keyLog")
        self.assertEqual([key for _, key in log], ["r", "F1"])
        got, shown_at = card.canvas()
        card.keys = [(card.wall_ms(at), NAMED_KEYS[key][1] if key in NAMED_KEYS else key)
                     for at, key in log]
        self.assertEqual(shown_difference(card, got, shown_at), "equal")
        card.close()

    def test_esc_and_break_end_the_program_with_a_way_back(self):
        for key, modifiers, code in (("Escape", 0, 0), ("Pause", 2, 255)):
            with self.subTest(key=key):
                card = CardPage(site_url("index.html"))
                dispatch_key(card.page, key, modifiers)
                card.advance(200)
                self.assertEqual(card.value("miranoxPage.exitCode"), code)
                self.assertFalse(card.value("document.getElementById('end').hidden"))
                card.page.send("Runtime.evaluate", {
                    "expression": "document.getElementById('restart').click()"})
                card.advance(500)
                self.assertTrue(card.value(
                    "miranoxPage.exitCode === null && miranoxPage.presents > 0"))
                self.assertTrue(card.value("document.getElementById('end').hidden"))
                card.close()


class SelfContainedFile(unittest.TestCase):
    def test_the_inlined_page_shows_the_card_from_a_file(self):
        path = os.path.abspath(os.path.join(SITE, "miranox.html"))
        card = CardPage("file://" + path + "?args=USB~STICK+Caf%C3%A9")
        card.advance_to_wall(card.start_date_ms + 1500)
        got, shown_at = card.canvas()
        self.assertEqual(shown_difference(card, got, shown_at, ("USB~STICK", "Café")), "equal")
        # Nothing else was loaded: the file holds it all.
        self.assertEqual(card.value(
            "performance.getEntriesByType('resource').map(e => e.name)"), [])
        card.close()


class Sound(unittest.TestCase):
    def test_the_worklet_plays_the_samples_of_the_wav_export(self):
        # A minute of the time signal, rendered by miranox-render and, from
        # the same speaker changes, by the page's worklet in an offline context.
        with tempfile.TemporaryDirectory() as folder:
            wav, log = os.path.join(folder, "s.wav"), os.path.join(folder, "s.log")
            subprocess.run([RENDER, "--start", "2023-11-14 22:13:20.50", "--seconds", "60",
                            "--keys", "+0.5 t", "--wav", wav, "--log", log], check=True)
            with wave.open(wav) as w:
                rate, frames = w.getframerate(), w.getnframes()
                want = w.readframes(frames)
            changes = []
            with open(log) as f:
                for line in f:
                    event = json.loads(line)
                    at = (event["ms"] * rate + 500) // 1000  # the nearest sample, halves up
                    if "tone" in event:
                        changes.append([at, 1193181 // event["tone"]])
                    elif "silence" in event:
                        changes.append([at, 0])
        self.assertGreater(len(changes), 100)
        page = real_time_page()
        encoded = page.evaluate("""(async () => {
            const context = new OfflineAudioContext(1, %d, %d);
            await miranoxPage.speakerNode(context, %s);
            const samples = (await context.startRendering()).getChannelData(0);
            const bytes = new Uint8Array(samples.buffer);
            let s = '';
            for (let i = 0; i < bytes.length; i += 0x8000)
              s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
            return btoa(s);
        })()""" % (frames, rate, changes), timeout=300)
        BROWSER.send("Target.closeTarget", {"targetId": page.target})
        floats = struct.unpack("<%df" % frames, base64.b64decode(encoded))
        got = bytearray()
        for v in floats:
            scaled = min(1.0, max(-1.0, v)) * 32767.0
            got += struct.pack("<h", int(scaled + 0.5) if scaled >= 0 else -int(-scaled + 0.5))
        first = next((i for i in range(0, len(want), 2) if got[i:i + 2] != want[i:i + 2]), None)
        self.assertIsNone(first, "first differing sample: %s" % (None if first is None else first // 2))


class RealTime(unittest.TestCase):
    def test_ticks_are_one_second_apart(self):
        # The time signal for a few seconds in real time, with a sound output
        # that has rested through the silence before it.
        page = real_time_page()
        time.sleep(2.5)
        self.assertEqual(page.evaluate("[miranoxPage.rests, miranoxPage.audioRate()]"), [1, 0])
        dispatch_key(page, "t")
        time.sleep(7)
        log, rate, late = page.evaluate(
            "[miranoxPage.speakerLog, miranoxPage.audioRate(), miranoxPage.late]")
        BROWSER.send("Target.closeTarget", {"targetId": page.target})
        onsets = [(frame, asked) for (frame, divisor, asked), previous in zip(log[1:], log)
                  if divisor and not previous[1]]
        if log and log[0][1]:
            onsets.insert(0, (log[0][0], log[0][2]))
        self.assertGreaterEqual(len(onsets), 5, log)
        gaps = [(b[0] - a[0]) / rate * 1000 for a, b in zip(onsets, onsets[1:])]
        # The output plays each tick where the program asked for it: the
        # audio clock, followed slowly, adds no jitter of its own.
        asked_gaps = [b[1] - a[1] for a, b in zip(onsets, onsets[1:])]
        for heard, asked in zip(gaps, asked_gaps):
            self.assertLess(abs(heard - asked), 0.5, (gaps, asked_gaps))
        # The ticks keep their second: the timer that wakes the program for
        # it is made up for, so on a quiet machine every gap is within 2 ms.
        # A loaded one can hold the page back at any step beyond that, so
        # that only the usual gap is held to it and the worst to 50 ms.
        deviations = sorted(abs(gap - 1000) for gap in gaps)
        self.assertLess(deviations[len(deviations) // 2], 2.0, gaps)
        self.assertLess(deviations[-1], 50.0, gaps)
        self.assertEqual(late, 0, "speaker changes that came too late for their sample")


def main():
    global SITE, RENDER, BROWSER, SERVER
    SITE, RENDER = sys.argv[1], sys.argv[2]
    if not os.path.exists(os.path.join(SITE, "miranox.html")):
        sys.exit("web_test.py: no page built in %s" % SITE)
    try:
        BROWSER = devtools.Browser()
    except devtools.BrowserUnavailable as error:
        print("SKIPPED: the browser tests need a Chromium that starts here: %s" % error)
        sys.exit(77)
    http.server.SimpleHTTPRequestHandler.log_message = lambda *args: None
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=SITE)
    SERVER = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=SERVER.serve_forever, daemon=True).start()
    try:
        program = unittest.main(argv=[sys.argv[0]] + sys.argv[3:], exit=False, verbosity=2)
    finally:
        BROWSER.close()
        SERVER.shutdown()
    sys.exit(0 if program.result.wasSuccessful() else 1)


if __name__ == "__main__":
    main()
