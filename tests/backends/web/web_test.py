#!/usr/bin/env python3
"""Browser tests of the web page in headless Chromium and Firefox, held against miranox-render.

usage: web_test.py SITE_DIR MIRANOX_RENDER [unittest arguments]

The browsers start without flags that ease file access or autoplay: sound
starts from a click or a key through the browser's own input. Under virtual
time the page's clock, timers and Date run as fast as the program lets them,
from a start date of our choosing; the canvas is then read back pixel for
pixel and compared with the PNG miranox-render writes for the same keys at the
same instant. The sound tests render the page's AudioWorklet offline and the
main thread's blocks against the WAV export, and time the ticks of real-time
runs. Screenshots in device pixels are checked block by block against the card.

Exit status 77 (a skip for ctest) only when Chromium cannot be started; the
Firefox group skips when Firefox cannot.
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
import bidi  # noqa: E402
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
            const d = miranoxPage.card.getContext('2d').getImageData(0, 0, 640, 480).data;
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


def click(page, x=200, y=200):
    """A click through the browser's input pipeline: a user gesture."""
    for kind in ("mousePressed", "mouseReleased"):
        page.send("Input.dispatchMouseEvent", {"type": kind, "x": x, "y": y, "button": "left",
                                               "clickCount": 1})


def wait_for(page, expression, what, seconds=30):
    deadline = time.monotonic() + seconds
    while True:
        value = page.evaluate(expression)
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError("%s never happened (%s)" % (what, expression))
        time.sleep(0.05)


def real_time_page(url=None):
    """The page running in real time, started, with its sound started by a click."""
    page = BROWSER.new_page()
    page.send("Page.navigate", {"url": url or site_url("index.html")})
    wait_for(page, "typeof miranoxPage == 'object' && miranoxPage.presents > 0", "the first present")
    click(page)
    wait_for(page, "miranoxPage.audioRate() > 0", "the sound's start")
    return page


def site_url(name, query=""):
    return "http://127.0.0.1:%d/%s%s" % (SERVER.server_port, name, query)


def insecure_url(name, query=""):
    """The page over plain HTTP on a name that is not localhost (mapped to
    127.0.0.1 by the browser): not a secure context."""
    return "http://miranox.test:%d/%s%s" % (SERVER.server_port, name, query)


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


ALT, CTRL, SHIFT = 1, 2, 8


def press(page, key, code, virtual_key, modifiers=0, text=None):
    """A key down and up through the browser's input pipeline."""
    down = {"type": "keyDown" if text else "rawKeyDown", "key": key, "code": code,
            "windowsVirtualKeyCode": virtual_key, "modifiers": modifiers}
    if text:
        down.update(text=text, unmodifiedText=text)
    page.send("Input.dispatchKeyEvent", down)
    page.send("Input.dispatchKeyEvent", dict(down, type="keyUp", text="", unmodifiedText=""))


def started_page(url=None):
    page = BROWSER.new_page()
    page.send("Page.navigate", {"url": url or site_url("index.html")})
    wait_for(page, "typeof miranoxPage == 'object' && miranoxPage.presents > 0", "the first present")
    return page


def full_screen(page):
    return page.evaluate("document.fullscreenElement !== null")


class PageKeys(unittest.TestCase):
    """The page answers keys at once, in real time, while the program sleeps."""

    def test_the_browsers_own_keys_stay_the_browsers(self):
        # Zoom, full screen, developer tools, the address bar, a menu and a
        # modifier alone: the page leaves them to the browser. The card's own
        # keys it keeps.
        page = started_page()
        page.evaluate("window.seen = []; window.addEventListener('keydown', "
                      "e => seen.push([e.key, e.defaultPrevented])); 0")
        keys = [("F11", "F11", 122, 0, None), ("F12", "F12", 123, 0, None),
                ("0", "Digit0", 48, CTRL, None), ("-", "Minus", 189, CTRL, None),
                ("l", "KeyL", 76, CTRL, None), ("f", "KeyF", 70, ALT, None),
                ("Shift", "ShiftLeft", 16, SHIFT, None),
                ("i", "KeyI", 73, 0, "i"), ("ArrowDown", "ArrowDown", 40, 0, None)]
        for key, code, virtual_key, modifiers, text in keys:
            press(page, key, code, virtual_key, modifiers, text)
        seen = wait_for(page, "seen.length >= %d && seen" % len(keys), "the keys")
        self.assertEqual(seen, [[k[0], k[0] in ("i", "ArrowDown")] for k in keys])
        # Ctrl+L types ^L to the program as well; the browser keeps it too.
        self.assertEqual([key for _, key in page.evaluate("miranoxPage.keyLog")],
                         ["l", "i", "ArrowDown"])
        BROWSER.send("Target.closeTarget", {"targetId": page.target})

    def test_alt_enter_switches_full_screen_and_esc_ends_the_program_there(self):
        # The first gesture goes full screen; Alt+Enter leaves and enters it;
        # Esc, kept by the page in full screen (Keyboard Lock), ends the run;
        # "Start again" comes back in full screen.
        page = started_page()
        click(page)
        wait_for(page, "document.fullscreenElement !== null", "full screen")
        press(page, "Enter", "Enter", 13, ALT)
        wait_for(page, "document.fullscreenElement === null", "leaving full screen")
        press(page, "Enter", "Enter", 13, ALT)
        wait_for(page, "document.fullscreenElement !== null && miranoxPage.escapeKept",
                 "full screen with Esc kept")
        press(page, "Escape", "Escape", 27)
        # The exit code is set before the page has left full screen.
        self.assertEqual(wait_for(page, "miranoxPage.exitCode !== null && "
                                  "document.fullscreenElement === null && "
                                  "[miranoxPage.exitCode]", "the end out of full screen"), [0])
        box = page.evaluate("(() => { const r = document.getElementById('restart')"
                            ".getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()")
        click(page, *box)
        wait_for(page, "miranoxPage.exitCode === null && miranoxPage.presents > 0 && "
                 "document.fullscreenElement !== null", "a fresh run in full screen")
        BROWSER.send("Target.closeTarget", {"targetId": page.target})

    def test_the_first_tap_starts_sound_and_full_screen(self):
        page = started_page()
        for kind, points in (("touchStart", [{"x": 300, "y": 200}]), ("touchEnd", [])):
            page.send("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})
        wait_for(page, "miranoxPage.audioRate() > 0 && document.fullscreenElement !== null",
                 "sound and full screen from one tap", seconds=10)
        BROWSER.send("Target.closeTarget", {"targetId": page.target})


# Compares a screenshot of the page (device pixels) with the card: every card
# pixel an s x s block at the screen's fit, the rest black.
CHECK_BLOCKS = """(async (png) => {
    const picture = new Image();
    picture.src = 'data:image/png;base64,' + png;
    await picture.decode();
    const canvas = document.createElement('canvas');
    canvas.width = picture.naturalWidth;
    canvas.height = picture.naturalHeight;
    const context = canvas.getContext('2d');
    context.drawImage(picture, 0, 0);
    const shot = context.getImageData(0, 0, canvas.width, canvas.height).data;
    const card = miranoxPage.card.getContext('2d').getImageData(0, 0, 640, 480).data;
    const fit = miranoxPage.screenFit();
    const s = fit.scale;
    let wrong = 0, first = null;
    for (let y = 0; y < canvas.height; ++y) {
      for (let x = 0; x < canvas.width; ++x) {
        const cx = Math.floor((x - fit.x) / s), cy = Math.floor((y - fit.y) / s);
        const inside = x >= fit.x && y >= fit.y && cx < 640 && cy < 480;
        const at = 4 * (y * canvas.width + x), want = 4 * (cy * 640 + cx);
        for (let c = 0; c < 3; ++c) {
          if (shot[at + c] !== (inside ? card[want + c] : 0)) {
            ++wrong;
            if (first === null) first = [x, y, cx, cy];
            break;
          }
        }
      }
    }
    return {size: [canvas.width, canvas.height], fit: fit, wrong: wrong, first: first};
})"""


class Screen(unittest.TestCase):
    """The card on the screen in whole device pixels at any pixel ratio and zoom."""

    def test_every_card_pixel_is_a_block_of_whole_device_pixels(self):
        # Phones at ratio 3, a 1280x800 window at 110 % and 175 % zoom (the
        # zoom is the device-pixel ratio the page sees, its CSS size the
        # window's divided by it), a large screen at ratio 2. The clock is
        # off, so that the card stands still between the screenshot and the
        # check.
        cases = [(390, 844, 3, 1), (393, 852, 3, 1), (1164, 727, 1.1, 1), (731, 457, 1.75, 1),
                 (1024, 768, 1, 1), (960, 540, 2, 2)]
        page = started_page(site_url("index.html", "?clock=-"))
        page.evaluate("document.getElementById('hint').remove(); "
                      "document.getElementById('status').remove()")
        for width, height, ratio, scale in cases:
            with self.subTest(size="%dx%d@%g" % (width, height, ratio)):
                page.send("Emulation.setDeviceMetricsOverride", {
                    "width": width, "height": height, "deviceScaleFactor": ratio, "mobile": False})
                wait_for(page, "Math.abs(miranoxPage.screenFit().width - %d * %g) <= 1" % (
                    width, ratio), "the new fit")
                time.sleep(0.3)
                shot = page.send("Page.captureScreenshot", {"format": "png"})["data"]
                result = page.evaluate(CHECK_BLOCKS + "(%s)" % json.dumps(shot))
                self.assertEqual(result["size"], [result["fit"]["width"], result["fit"]["height"]])
                self.assertEqual(result["fit"]["scale"], scale)
                self.assertEqual(result["wrong"], 0, result)
                self.assertTrue(page.evaluate("document.getElementById('note').hidden"))
        BROWSER.send("Target.closeTarget", {"targetId": page.target})

    def test_a_screen_too_small_for_the_card_shows_all_of_it_and_says_so(self):
        page = started_page(site_url("index.html", "?clock=-"))
        page.send("Emulation.setDeviceMetricsOverride", {
            "width": 390, "height": 844, "deviceScaleFactor": 1, "mobile": False})
        fit = wait_for(page, "miranoxPage.screenFit().width === 390 && miranoxPage.screenFit()",
                       "the new fit")
        self.assertAlmostEqual(fit["scale"], 390 / 640)
        self.assertEqual([fit["x"], round(640 * fit["scale"])], [0, 390])
        note = page.evaluate("document.getElementById('note').hidden ? '' : "
                             "document.getElementById('note').textContent")
        self.assertIn("390\u00d7844 device pixels", note)
        BROWSER.send("Target.closeTarget", {"targetId": page.target})


def rgb_of_png(png_bytes, width, height):
    """A PNG's pixels as RGB bytes, decoded by ffmpeg (fast at 1080p)."""
    out = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "png_pipe", "-i", "-",
                          "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                         input=png_bytes, stdout=subprocess.PIPE, check=True).stdout
    assert len(out) == width * height * 3, "a %dx%d picture, not %d bytes" % (width, height, len(out))
    return out


def ident_number(rgb, width, origin_x, origin_y, scale):
    """The frame number of the ident's block code (16 x 5 cells of 8 card
    pixels left of the card's top left corner), or None: a white marker row,
    each bit as white-black (1) or black-white (0), 24 bits and a CRC-8."""
    def white(row, column):
        x = origin_x + (-136 + column * 8 + 4) * scale
        y = origin_y + (8 + row * 8 + 4) * scale
        return rgb[3 * (y * width + x)] > 128
    if not all(white(0, c) for c in range(16)):
        return None
    word = 0
    for bit in range(32):
        first, second = white(1 + bit // 8, bit % 8 * 2), white(1 + bit // 8, bit % 8 * 2 + 1)
        if first == second:
            return None
        word = word << 1 | int(first)
    value, crc = word >> 8, 0
    for shift in (16, 8, 0):
        crc ^= (value >> shift) & 255
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 255 if crc & 0x80 else (crc << 1) & 255
    return value if crc == word & 255 else None


class Ident(unittest.TestCase):
    """?ident=1 at 1920x1080: the card's pixels untouched, the ident as the render tool draws it."""

    WIDTH, HEIGHT, SCALE, ORIGIN_X, ORIGIN_Y = 1920, 1080, 2, 320, 60
    ARGS = ("VGA-TV", "NEDERLAND~0", "-")

    def render(self, card, at_wall_ms, ident):
        start = int(card.start_date_ms) // 10 * 10
        stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(start / 1000))
        stamp += ".%02d" % (start % 1000 // 10)
        with tempfile.TemporaryDirectory() as folder:
            out = os.path.join(folder, "card.png")
            command = [RENDER, "--start", stamp, "--seconds", "%.3f" % ((at_wall_ms - start) / 1000),
                       "--size", "%dx%d" % (self.WIDTH, self.HEIGHT), "--fps", "60", "--png", out]
            command += ["--ident"] if ident else []
            subprocess.run(command + ["--"] + list(self.ARGS), check=True,
                           env=dict(os.environ, TZ="UTC"))
            with open(out, "rb") as f:
                return rgb_of_png(f.read(), self.WIDTH, self.HEIGHT)

    def rows(self, rgb, x1, x2, y1, y2):
        return b"".join(rgb[3 * (y * self.WIDTH + x1):3 * (y * self.WIDTH + x2)]
                        for y in range(y1, y2))

    def test_the_ident_beside_the_card_equals_miranox_render(self):
        card = CardPage(site_url("index.html", "?ident=1&clock=-"))
        card.page.send("Emulation.setDeviceMetricsOverride", {
            "width": self.WIDTH, "height": self.HEIGHT, "deviceScaleFactor": 1, "mobile": False})
        for _ in range(100):
            card.advance(50)
            if card.value("miranoxPage.screenFit().width === %d" % self.WIDTH):
                break
        else:
            raise AssertionError("the page never took the screen's new size")
        card.advance(1000)
        encoded, last_present = card.value("""(() => {
            const url = document.getElementById('screen').toDataURL('image/png');
            return [url.slice(url.indexOf(',') + 1), miranoxPage.lastIdentMs];
        })()""")
        shown_at = card.wall_ms(last_present)
        got = rgb_of_png(base64.b64decode(encoded), self.WIDTH, self.HEIGHT)
        plain = self.render(card, shown_at, False)
        card_x2 = self.ORIGIN_X + 640 * self.SCALE
        card_y2 = self.ORIGIN_Y + 480 * self.SCALE
        # The card's area: the card without the ident, pixel for pixel.
        self.assertEqual(self.rows(got, self.ORIGIN_X, card_x2, self.ORIGIN_Y, card_y2),
                         self.rows(plain, self.ORIGIN_X, card_x2, self.ORIGIN_Y, card_y2))
        number = ident_number(got, self.WIDTH, self.ORIGIN_X, self.ORIGIN_Y, self.SCALE)
        self.assertIsNotNone(number, "no block code beside the card")
        self.assertGreater(number, 10, "the frame number does not move on with the presents")
        # The lines under the block code, and the time code line at the
        # right (its frame within the second at the page's 60 presents a
        # second), at the instant of the last present or a millisecond off.
        lines_y = self.ORIGIN_Y + (8 + 5 * 8) * self.SCALE
        pad = 8 * self.SCALE
        digits_y = 2 * ((self.WIDTH - card_x2 - 2 * pad) // 88)
        code_y = self.HEIGHT // 2 - 8 * digits_y - pad // 2
        differences = []
        for at in (int(shown_at), int(shown_at) - 1, int(shown_at) + 1):
            want = self.render(card, at, True)
            lines = self.rows(got, 0, self.ORIGIN_X, lines_y, self.HEIGHT) == \
                self.rows(want, 0, self.ORIGIN_X, lines_y, self.HEIGHT)
            time_code = self.rows(got, card_x2, self.WIDTH, code_y, code_y + 8 * digits_y) == \
                self.rows(want, card_x2, self.WIDTH, code_y, code_y + 8 * digits_y)
            if lines and time_code:
                break
            differences.append("at %+d ms: lines %s, time code %s" % (
                at - card.start_date_ms, "equal" if lines else "differ",
                "equal" if time_code else "differs"))
        else:
            self.fail("; ".join(differences))
        card.close()


class Wake(unittest.TestCase):
    """The screen is kept awake wherever the page opens, also after it was hidden."""

    def test_the_wake_lock_is_asked_for_again_whenever_the_page_is_shown(self):
        # Silent (its normal state: the output has rested) when hidden.
        page = real_time_page()
        wait_for(page, "miranoxPage.awake() && miranoxPage.wakeKind === 'Wake Lock'", "a wake lock")
        wait_for(page, "miranoxPage.rests > 0", "the output's rest")
        for _ in range(2):
            other = BROWSER.send("Target.createTarget", {"url": "about:blank"})["targetId"]
            wait_for(page, "document.visibilityState === 'hidden' && !miranoxPage.awake()",
                     "the lock's release while hidden")
            BROWSER.send("Target.closeTarget", {"targetId": other})
            BROWSER.send("Target.activateTarget", {"targetId": page.target})
            wait_for(page, "document.visibilityState === 'visible' && miranoxPage.awake()",
                     "the lock asked for again", seconds=10)
        BROWSER.send("Target.closeTarget", {"targetId": page.target})

    def test_without_the_api_a_muted_video_keeps_the_screen_awake(self):
        page = real_time_page(insecure_url("index.html"))
        self.assertFalse(page.evaluate("'wakeLock' in navigator"))
        wait_for(page, "miranoxPage.awake() && miranoxPage.wakeKind === 'video'", "the video")
        self.assertEqual(page.evaluate(
            "(() => { const v = document.querySelector('video'); return [v.muted, v.loop]; })()"),
            [True, True])
        BROWSER.send("Target.closeTarget", {"targetId": page.target})


class Missing(unittest.TestCase):
    """A browser without what the page needs gets a clear message."""

    def test_each_missing_part_is_named(self):
        cases = [
            ("delete window.WebAssembly", "message", "has no WebAssembly", False),
            ("delete window.AudioContext; delete window.webkitAudioContext", "status",
             "No sound: this browser has no Web Audio", True),
            ("delete window.AudioWorkletNode", "status", "main thread", True),
        ]
        for script, where, text, card_shown in cases:
            with self.subTest(script=script):
                page = BROWSER.new_page()
                page.send("Page.enable")
                page.send("Page.addScriptToEvaluateOnNewDocument", {"source": script})
                page.send("Page.navigate", {"url": site_url("index.html")})
                wait_for(page, "typeof miranoxPage == 'object' && document.readyState == 'complete'",
                         "the page's load")
                if card_shown:
                    wait_for(page, "miranoxPage.presents > 0", "the card")
                    click(page)
                shown = wait_for(page, "(() => { const e = document.getElementById('%s'); "
                                 "return !e.hidden && e.textContent; })()" % where, "the message")
                self.assertIn(text, shown)
                self.assertEqual(page.evaluate("document.getElementById('hint').hidden"), True)
                BROWSER.send("Target.closeTarget", {"targetId": page.target})


class LongRun(unittest.TestCase):
    def test_an_hour_of_the_time_signal_leaves_the_logs_and_the_heap_as_they_were(self):
        # Under virtual time, with the sound running: the speaker log keeps
        # its newest entries only, and the heap does not grow.
        card = CardPage(site_url("index.html"))
        click(card.page)
        card.advance(500)
        card.key("t")
        card.advance(60000)
        card.page.send("HeapProfiler.collectGarbage")
        before = card.page.send("Runtime.getHeapUsage")["usedSize"]
        for _ in range(6):
            card.advance(600000)
        card.page.send("HeapProfiler.collectGarbage")
        after = card.page.send("Runtime.getHeapUsage")["usedSize"]
        length, limit, rate = card.value(
            "[miranoxPage.speakerLog.length, miranoxPage.logLimit, miranoxPage.audioRate()]")
        self.assertGreater(rate, 0, "the sound never started")
        self.assertGreaterEqual(length, limit)
        self.assertLess(length, 2 * limit)
        self.assertLess(after - before, 1000000, (before, after))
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

    def test_index_html_from_a_file_goes_on_to_the_inlined_page(self):
        # It may not load its wasm from a file; the page beside it may.
        path = os.path.abspath(os.path.join(SITE, "index.html"))
        card = CardPage("file://" + path + "?args=USB~STICK")
        self.assertTrue(card.value("location.pathname.endsWith('/miranox.html') && "
                                   "location.search === '?args=USB~STICK'"))
        card.close()

    def test_the_served_page_asks_for_no_icon(self):
        del REQUESTS[:]
        page = started_page()
        time.sleep(0.5)
        BROWSER.send("Target.closeTarget", {"targetId": page.target})
        self.assertIn("/index.html", REQUESTS)
        self.assertNotIn("/favicon.ico", REQUESTS)


def time_signal_reference():
    """A minute of the time signal: miranox-render's WAV samples and its speaker changes."""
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
    return rate, frames, want, changes


def as_wav_samples(encoded, frames):
    floats = struct.unpack("<%df" % frames, base64.b64decode(encoded))
    got = bytearray()
    for v in floats:
        scaled = min(1.0, max(-1.0, v)) * 32767.0
        got += struct.pack("<h", int(scaled + 0.5) if scaled >= 0 else -int(-scaled + 0.5))
    return bytes(got)


ENCODE_SAMPLES = """
    const bytes = new Uint8Array(samples.buffer);
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);"""


class Sound(unittest.TestCase):
    def test_both_outputs_play_the_samples_of_the_wav_export(self):
        # A minute of the time signal, rendered by miranox-render and, from
        # the same speaker changes, by the page's worklet in an offline
        # context and by the main thread's blocks.
        rate, frames, want, changes = time_signal_reference()
        self.assertGreater(len(changes), 100)
        page = real_time_page()
        outputs = {
            "AudioWorklet": """(async () => {
                const context = new OfflineAudioContext(1, %d, %d);
                await miranoxPage.speakerNode(context, %s);
                const samples = (await context.startRendering()).getChannelData(0);""",
            "main thread": """(async () => {
                const samples = await miranoxPage.mainThreadSamples(%s, %d, %d);""",
        }
        for name, script in outputs.items():
            with self.subTest(output=name):
                values = ((frames, rate, changes) if name == "AudioWorklet"
                          else (changes, frames, rate))
                encoded = page.evaluate(script % values + ENCODE_SAMPLES + "})()", timeout=300)
                got = as_wav_samples(encoded, frames)
                first = next((i for i in range(0, len(want), 2) if got[i:i + 2] != want[i:i + 2]),
                             None)
                self.assertIsNone(first, "first differing sample: %s" % (
                    None if first is None else first // 2))
        BROWSER.send("Target.closeTarget", {"targetId": page.target})

    def test_a_click_starts_the_sound_wherever_the_page_opens(self):
        # From a file (the worklet from a data: address), over HTTP on
        # 127.0.0.1 (a secure context) and over HTTP on a name that is not
        # localhost (no secure context: no AudioWorklet, the main thread
        # plays). The page says which output it uses, and the output runs.
        inlined = "file://" + os.path.abspath(os.path.join(SITE, "miranox.html"))
        cases = [
            (inlined, True, "AudioWorklet"),
            (site_url("index.html"), True, "AudioWorklet"),
            (insecure_url("index.html"), False, "main thread"),
            (insecure_url("miranox.html"), False, "main thread"),
        ]
        for url, secure, path in cases:
            with self.subTest(url=url):
                page = BROWSER.new_page()
                page.send("Page.navigate", {"url": url})
                wait_for(page, "typeof miranoxPage == 'object' && miranoxPage.presents > 0",
                         "the first present")
                self.assertEqual(page.evaluate("isSecureContext"), secure)
                # No sound before a gesture: the page says how to start it.
                self.assertEqual(page.evaluate(
                    "[miranoxPage.audioRate(), document.getElementById('hint').hidden]"), [0, False])
                click(page)
                wait_for(page, "miranoxPage.audioRate() > 0", "the sound's start")
                status, hint_hidden, sound_path = page.evaluate(
                    "[miranoxPage.status(), document.getElementById('hint').hidden, "
                    "miranoxPage.soundPath]")
                self.assertEqual(sound_path, path)
                self.assertIn(path if path == "AudioWorklet" else "main thread", status)
                self.assertTrue(hint_hidden)
                # The output runs: its context's clock moves on.
                clock = page.evaluate("miranoxPage.audioClock()")
                time.sleep(0.3)
                self.assertGreater(page.evaluate("miranoxPage.audioClock()"), clock + 0.1)
                BROWSER.send("Target.closeTarget", {"targetId": page.target})


class RealTime(unittest.TestCase):
    def test_ticks_are_one_second_apart(self):
        # The time signal for a few seconds in real time, with a sound output
        # that has rested through the silence before it: from the worklet,
        # and from the main thread where the page is not a secure context.
        for url in (site_url("index.html"), insecure_url("index.html")):
            with self.subTest(url=url):
                self.check_ticks(real_time_page(url))

    def test_a_frozen_page_resumed_ticks_once_a_second(self):
        # Frozen for a few seconds and resumed late in a second, then shown:
        # the second it resumes in is drawn late, and its tick would come just
        # before the next second's own.
        page = real_time_page()
        dispatch_key(page, "t")
        time.sleep(2.5)
        # Resumed at three quarters of a second: the ticks, 100 ms after
        # their second, show where the seconds fall on the page's clock,
        # read before the freeze (a frozen page answers nothing).
        log, perf_ms = page.evaluate("[miranoxPage.speakerLog, performance.now()]")
        read_at = time.monotonic()
        tick_ms = [asked for _, divisor, asked in log if divisor][-1]
        page.send("Page.setWebLifecycleState", {"state": "frozen"})
        now_ms = perf_ms + (time.monotonic() - read_at) * 1000
        time.sleep(3 + ((tick_ms + 650 - now_ms) % 1000) / 1000)
        resumed = perf_ms + (time.monotonic() - read_at) * 1000
        page.send("Page.setWebLifecycleState", {"state": "active"})
        # A freeze hides the page; a user resumes it by showing it.
        other = BROWSER.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        BROWSER.send("Target.closeTarget", {"targetId": other})
        BROWSER.send("Target.activateTarget", {"targetId": page.target})
        time.sleep(3.5)
        log = page.evaluate("miranoxPage.speakerLog")
        BROWSER.send("Target.closeTarget", {"targetId": page.target})
        onsets = [asked for (_, divisor, asked), previous in zip(log[1:], log)
                  if divisor and not previous[1] and asked > resumed - 1000]
        self.assertGreaterEqual(len(onsets), 3, log)
        gaps = [b - a for a, b in zip(onsets, onsets[1:])]
        self.assertGreater(min(gaps), 500, (gaps, resumed, log))

    def check_ticks(self, page):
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


# WebDriver's key values for the keys the Firefox tests type.
F11, F12, CONTROL, ALT_KEY, SHIFT_KEY, ENTER, ARROW_DOWN = (
    "\ue03b", "\ue03c", "\ue009", "\ue00a", "\ue008", "\ue007", "\ue015")


class Firefox(unittest.TestCase):
    """The page in Firefox (WebDriver BiDi): picture, keys, sound path, pixels."""

    @classmethod
    def setUpClass(cls):
        try:
            cls.browser = bidi.Firefox()
        except bidi.BrowserUnavailable as error:
            raise unittest.SkipTest("Firefox does not start here: %s" % error)

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()

    def open(self, url):
        self.browser.navigate(url)
        deadline = time.monotonic() + 30
        while not self.browser.evaluate("typeof miranoxPage == 'object' && miranoxPage.presents > 0"):
            self.assertLess(time.monotonic(), deadline, "the program never showed its screen")
            time.sleep(0.05)

    def test_the_card_equals_miranox_render(self):
        # In real time; with the clock off the card stands still once drawn.
        self.open(site_url("index.html", "?clock=-"))
        time.sleep(1)
        encoded, last_present, start_date, start_perf = self.browser.evaluate("""(() => {
            const d = miranoxPage.card.getContext('2d').getImageData(0, 0, 640, 480).data;
            let s = '';
            for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);
            return [btoa(s), miranoxPage.lastPresentMs, miranoxPage.startDateMs,
                    miranoxPage.startPerfMs];
        })()""")
        card = type("Run", (), {"start_date_ms": start_date, "keys": []})
        shown_at = start_date + last_present - start_perf
        self.assertEqual(shown_difference(card, base64.b64decode(encoded), shown_at,
                                          ("VGA-TV", "NEDERLAND~0", "-")), "equal")

    def test_the_page_keeps_the_cards_keys_and_leaves_the_browsers(self):
        self.open(site_url("index.html"))
        self.browser.evaluate("(window.seen = [], window.addEventListener('keydown', "
                              "e => seen.push([e.key, e.defaultPrevented])), 0)")
        self.browser.keys((F11,), (F12,), (CONTROL, "0"), (CONTROL, "-"), (ALT_KEY, "f"),
                          (SHIFT_KEY,), ("i",), (ARROW_DOWN,), (ALT_KEY, ENTER))
        seen = self.browser.evaluate("seen.filter(k => !['Control', 'Alt'].includes(k[0]))")
        self.assertEqual(seen, [["F11", False], ["F12", False], ["0", False], ["-", False],
                                ["f", False], ["Shift", False], ["i", True], ["ArrowDown", True],
                                ["Enter", True]])
        self.assertEqual([key for _, key in self.browser.evaluate("miranoxPage.keyLog")],
                         ["i", "ArrowDown"])

    def test_the_sound_path_wherever_the_page_opens_plays_the_wav_exports_samples(self):
        # Headless Firefox has no sound output here, so the context stays
        # suspended after the click; the output's samples are checked offline.
        rate, frames, want, changes = time_signal_reference()
        inlined = "file://" + os.path.abspath(os.path.join(SITE, "miranox.html"))
        cases = [(site_url("index.html"), True, "AudioWorklet"),
                 (inlined, True, "AudioWorklet"),
                 (insecure_url("index.html"), False, "main thread")]
        scripts = {
            "AudioWorklet": """(async () => {
                const context = new OfflineAudioContext(1, %d, %d);
                await miranoxPage.speakerNode(context, %s);
                const samples = (await context.startRendering()).getChannelData(0);""" % (
                frames, rate, changes),
            "main thread": """(async () => {
                const samples = await miranoxPage.mainThreadSamples(%s, %d, %d);""" % (
                changes, frames, rate),
        }
        for url, secure, path in cases:
            with self.subTest(url=url):
                self.open(url)
                self.browser.click()
                deadline = time.monotonic() + 20
                while not self.browser.evaluate("miranoxPage.soundPath"):
                    self.assertLess(time.monotonic(), deadline, "no sound path")
                    time.sleep(0.05)
                self.assertEqual(self.browser.evaluate("[isSecureContext, miranoxPage.soundPath]"),
                                 [secure, path])
                # The screen is kept awake: by the Wake Lock API in a secure
                # context, by the video elsewhere.
                self.assertEqual(self.browser.evaluate("[miranoxPage.awake(), miranoxPage.wakeKind]"),
                                 [True, "Wake Lock" if secure else "video"])
                encoded = self.browser.evaluate(scripts[path] + ENCODE_SAMPLES + "})()",
                                                timeout=300)
                got = as_wav_samples(encoded, frames)
                first = next((i for i in range(0, len(want), 2) if got[i:i + 2] != want[i:i + 2]),
                             None)
                self.assertIsNone(first, "first differing sample: %s" % (
                    None if first is None else first // 2))

    def test_every_card_pixel_is_a_block_of_whole_device_pixels(self):
        self.open(site_url("index.html", "?clock=-"))
        self.browser.evaluate("(document.getElementById('hint').remove(), "
                              "document.getElementById('status').remove(), 0)")
        for width, height, ratio, scale in ((390, 844, 3, 1), (393, 852, 3, 1), (1164, 727, 1.1, 1),
                                            (731, 457, 1.75, 1), (960, 540, 2, 2)):
            with self.subTest(size="%dx%d@%g" % (width, height, ratio)):
                self.browser.send("browsingContext.setViewport", {
                    "context": self.browser.context,
                    "viewport": {"width": width, "height": height}, "devicePixelRatio": ratio})
                deadline = time.monotonic() + 10
                while not self.browser.evaluate(
                        "Math.abs(miranoxPage.screenFit().width - %d * %g) <= 1" % (width, ratio)):
                    self.assertLess(time.monotonic(), deadline, "no new fit")
                    time.sleep(0.05)
                time.sleep(0.3)
                shot = self.browser.send("browsingContext.captureScreenshot",
                                         {"context": self.browser.context})["data"]
                result = self.browser.evaluate(CHECK_BLOCKS + "(%s)" % json.dumps(shot))
                # Firefox's screenshot leaves out a last, partly covered row.
                for got, fit in zip(result["size"], (result["fit"]["width"], result["fit"]["height"])):
                    self.assertIn(got, (fit - 1, fit))
                self.assertEqual(result["fit"]["scale"], scale)
                self.assertEqual(result["wrong"], 0, result)


REQUESTS = []  # the paths the test server was asked for


class RecordingHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        REQUESTS.append(self.path.split("?")[0])
        super().do_GET()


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
    handler = functools.partial(RecordingHandler, directory=SITE)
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
