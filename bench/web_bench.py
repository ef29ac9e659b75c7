#!/usr/bin/env python3
"""Figures of the web page, each beside a peer measured in the same run.

usage: bench/web_bench.py SITE_DIR MIRANOX_RENDER [WINDOW_PROGRAM]

  1. Sizes: the program's wasm, the speaker's wasm, the scripts and the
     self-contained miranox.html, as built and gzipped (what a web server
     that compresses sends).
  2. Time from page load (navigation start) to the first frame on the
     canvas, in headless Chromium, median of RUNS loads (default 9): served
     over HTTP from 127.0.0.1, and miranox.html opened from a file.
  3. The help panel's opening with the time signal on, which sweeps the
     speaker at every step, in real time: from its first tone to its
     silence, as the page's output plays it and as the program asked for it,
     against miranox-render's log of the same keys in virtual time.
  4. CPU of the card idle, with the time signal and with the video speed
     panel, over CPU_SECONDS (default 20), all of Chromium's processes
     together, against Chromium showing a blank page (the browser's own
     share) and the window program under Xvfb with the same keys; ffplay
     playing SMPTE bars (a video player) for scale.
  5. The JavaScript heap over a week of virtual time (WEEK_HOURS, default
     168) with the time signal on and the sound running.

Standard library only; Chromium through the DevTools pipe (tests/backends/web/devtools.py).
"""

import functools
import gzip
import http.server
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "backends", "web"))
import devtools  # noqa: E402

RUNS = int(os.environ.get("RUNS", "9"))
CPU_SECONDS = float(os.environ.get("CPU_SECONDS", "20"))
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def process_tree(root):
    """root and all its descendants now alive."""
    children = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                parent = int(f.read().rsplit(")", 1)[1].split()[1])
        except OSError:
            continue
        children.setdefault(parent, []).append(int(name))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def tree_ticks(root):
    total = 0
    for pid in process_tree(root):
        try:
            total += cpu_ticks(pid)
        except OSError:
            pass
    return total


def cpu_percent(root, seconds=CPU_SECONDS):
    """Percent of one core that the process tree under root uses over `seconds`."""
    t0, w0 = tree_ticks(root), time.monotonic()
    time.sleep(seconds)
    t1, w1 = tree_ticks(root), time.monotonic()
    return 100.0 * (t1 - t0) / TICKS / (w1 - w0)


def kb(n):
    return "%7.1f KB" % (n / 1000)


def sizes(site):
    print("== Sizes (as built / gzipped -9)")
    for name in ("miranox.wasm", "miranox_speaker.wasm", "miranox.js", "page.js",
                 "speaker_worklet.js", "index.html", "miranox.html"):
        with open(os.path.join(site, name), "rb") as f:
            data = f.read()
        print("  %-22s %s  %s" % (name, kb(len(data)), kb(len(gzip.compress(data, 9)))))
    print()


def serve(site):
    http.server.SimpleHTTPRequestHandler.log_message = lambda *args: None
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=site)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def first_frame_ms(browser, url):
    """Milliseconds from navigation start to the first present of the card."""
    page = browser.new_page()
    page.send("Page.navigate", {"url": url})
    deadline = time.monotonic() + 30
    while True:
        value = page.evaluate("typeof miranoxPage == 'object' && miranoxPage.presents > 0 "
                              "? miranoxPage.firstPresentMs : null")
        if value is not None:
            break
        if time.monotonic() > deadline:
            raise RuntimeError("no frame from %s" % url)
        time.sleep(0.005)
    browser.send("Target.closeTarget", {"targetId": page.target})
    return value


def first_frames(browser, site, server):
    print("== Page load to first frame, headless Chromium (median of %d, min..max)" % RUNS)
    for label, url in (
            ("index.html over HTTP", "http://127.0.0.1:%d/index.html" % server.server_port),
            ("miranox.html from a file", "file://" + os.path.abspath(
                os.path.join(site, "miranox.html")))):
        times = [first_frame_ms(browser, url) for _ in range(RUNS)]
        print("  %-26s %7.1f ms   (%.1f..%.1f)" % (label, statistics.median(times), min(times),
                                                 max(times)))
    print()


def opening_ms(browser, server, render):
    """The help panel's opening in the page (heard, asked) and in miranox-render."""
    page = browser.new_page()
    page.send("Page.navigate", {"url": "http://127.0.0.1:%d/index.html" % server.server_port})
    deadline = time.monotonic() + 30
    while not page.evaluate("typeof miranoxPage == 'object' && miranoxPage.presents > 0"):
        if time.monotonic() > deadline:
            raise RuntimeError("the page never started")
        time.sleep(0.05)
    for kind in ("mousePressed", "mouseReleased"):  # a gesture starts the sound
        page.send("Input.dispatchMouseEvent", {"type": kind, "x": 100, "y": 100,
                                               "button": "left", "clickCount": 1})
    while not page.evaluate("miranoxPage.audioRate() > 0"):
        if time.monotonic() > deadline:
            raise RuntimeError("the sound never started")
        time.sleep(0.05)
    devtools_key(page, "t", "KeyT", 84)
    # Half a second after a whole second, so that no tick falls in the opening.
    time.sleep(1.5 - (time.time() % 1.0))
    pressed = page.evaluate("performance.now()")
    devtools_key(page, "F1", "F1", 112)
    time.sleep(2.5)
    log, rate = page.evaluate("[miranoxPage.speakerLog, miranoxPage.audioRate()]")
    browser.send("Target.closeTarget", {"targetId": page.target})
    changes = [entry for entry in log if entry[2] > pressed]
    first = changes[0]
    last = next(entry for entry in changes if entry[1] == 0)
    heard = (last[0] - first[0]) / rate * 1000
    asked = last[2] - first[2]
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "log")
        subprocess.run([render, "--start", "2024-05-17 10:20:30.20", "--seconds", "4",
                        "--keys", "+0.2 t +1 <F1>", "--log", out], check=True)
        events = []
        with open(out) as f:
            for line in f:
                events.append(json.loads(line))
    f1 = [e["ms"] for e in events if e.get("key") == 0][0]
    after = [e for e in events if e["ms"] > f1 and ("tone" in e or "silence" in e)]
    virtual = next(e["ms"] for e in after if "silence" in e) - after[0]["ms"]
    return heard, asked, virtual


def devtools_key(page, key, code, virtual_code):
    down = {"type": "rawKeyDown" if len(key) > 1 else "keyDown", "key": key, "code": code,
            "windowsVirtualKeyCode": virtual_code}
    if len(key) == 1:
        down["text"] = key
    page.send("Input.dispatchKeyEvent", down)
    page.send("Input.dispatchKeyEvent", dict(down, type="keyUp"))


def openings(browser, server, render):
    print("== Help panel opening with its sweep tones, real time, Chromium (3 runs)")
    for _ in range(3):
        heard, asked, virtual = opening_ms(browser, server, render)
        print("  heard %8.2f ms   asked %8.2f ms   miranox-render %d ms   heard/render %.4f" %
              (heard, asked, virtual, heard / virtual))
    print()


def page_cpu(url, keys=(), click=False):
    """CPU of a fresh Chromium showing url, all its processes, after a click
    (which starts the sound) and keys typed through its input pipeline."""
    browser = devtools.Browser()
    try:
        page = browser.new_page()
        page.send("Page.navigate", {"url": url})
        time.sleep(2)
        if click:
            for kind in ("mousePressed", "mouseReleased"):
                page.send("Input.dispatchMouseEvent", {"type": kind, "x": 100, "y": 100,
                                                       "button": "left", "clickCount": 1})
        for key in keys:
            devtools_key(page, key, "Key" + key.upper(), ord(key.upper()))
        time.sleep(3)
        return cpu_percent(browser.process.pid)
    finally:
        browser.close()


class Xvfb:
    def __init__(self, screen="1024x768"):
        self.folder = tempfile.mkdtemp()
        display_file = os.path.join(self.folder, "display")
        with open(display_file, "w") as out:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", "3", "-screen", "0", screen + "x24", "-nolisten", "tcp"],
                pass_fds=(3,), preexec_fn=lambda: os.dup2(out.fileno(), 3),
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            with open(display_file) as f:
                number = f.read().strip()
            if number:
                break
            time.sleep(0.05)
        self.display = ":" + number

    def close(self):
        self.process.terminate()
        self.process.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def program_cpu(command, env, keys=()):
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        time.sleep(2)
        for key in keys:
            subprocess.run(["xdotool", "key", key], env=env, check=False)
        time.sleep(1)
        return cpu_percent(process.pid)
    finally:
        process.terminate()
        process.wait()


# The card idle, with the time signal, with the video speed panel open.
SCENES = (("idle card", ()), ("time signal", ("t",)), ("speed panel", ("v",)))


def scene_cpu(site, server, window_program):
    print("== CPU over %g s, the card with the clock running (percent of one core)" % CPU_SECONDS)
    print("   Chromium: all its processes, after a click that starts the sound; the window")
    print("   program under Xvfb with the SDL disk audio driver, keys by xdotool")
    url = "http://127.0.0.1:%d/index.html" % server.server_port
    blank = page_cpu("about:blank")
    print("  Chromium, a blank page      %6.2f %%" % blank)
    xvfb = Xvfb() if shutil.which("Xvfb") else None
    window = window_program and os.access(window_program, os.X_OK) and xvfb
    figures = {}
    try:
        for name, keys in SCENES:
            card = page_cpu(url, keys, click=True)
            line = "  %-12s page %6.2f %%   less the blank page %6.2f %%" % (name, card, card - blank)
            if window and shutil.which("xdotool"):
                env = dict(os.environ, DISPLAY=xvfb.display, SDL_AUDIODRIVER="disk",
                           SDL_DISKAUDIOFILE=os.path.join(xvfb.folder, "audio.raw"))
                peer = program_cpu([window_program], env, keys)
                line += "   window %6.2f %%   ratio %.2f (own share %.2f)" % (
                    peer, card / peer if peer else 0, (card - blank) / peer if peer else 0)
            figures[name] = card
            print(line)
        if figures.get("idle card"):
            print("  speed panel / idle card: %.2f; time signal / idle card: %.2f" % (
                figures["speed panel"] / figures["idle card"],
                figures["time signal"] / figures["idle card"]))
        if window and shutil.which("ffplay"):
            peer = program_cpu(["ffplay", "-loglevel", "quiet", "-fs", "-an", "-f", "lavfi", "-i",
                                "smptebars=size=640x480:rate=25"],
                               dict(os.environ, DISPLAY=xvfb.display, SDL_AUDIODRIVER="dummy"))
            print("  ffplay smptebars (Xvfb)     %6.2f %%   (a video player, for scale)" % peer)
    finally:
        if xvfb:
            xvfb.close()
    print()


WEEK_HOURS = float(os.environ.get("WEEK_HOURS", str(7 * 24)))


def heap_over_a_week(server):
    """The page's JavaScript heap over a week of virtual time with the time signal on."""
    print("== Heap over %g hours of virtual time, time signal on, sound running" % WEEK_HOURS)
    browser = devtools.Browser()
    try:
        page = browser.new_page()
        page.send("Emulation.setVirtualTimePolicy", {"policy": "pause"})
        page.send("Page.navigate", {"url": "http://127.0.0.1:%d/index.html" % server.server_port})

        def advance(ms):
            page.send("Emulation.setVirtualTimePolicy", {
                "policy": "pauseIfNetworkFetchesPending", "budget": ms})
            page.wait_event("Emulation.virtualTimeBudgetExpired", timeout=3600)

        for _ in range(100):
            advance(50)
            if page.evaluate("typeof miranoxPage == 'object' && miranoxPage.presents > 0"):
                break
        for kind in ("mousePressed", "mouseReleased"):
            page.send("Input.dispatchMouseEvent", {"type": kind, "x": 100, "y": 100,
                                                   "button": "left", "clickCount": 1})
        advance(500)
        devtools_key(page, "t", "KeyT", 84)
        advance(60000)
        started = time.monotonic()
        step_hours = min(24.0, WEEK_HOURS)
        hours = 0.0
        while True:
            page.send("HeapProfiler.collectGarbage")
            heap = page.send("Runtime.getHeapUsage")["usedSize"]
            log = page.evaluate("miranoxPage.speakerLog.length")
            print("  after %6.1f h   heap %8.1f KB   speaker log %5d entries" % (
                hours, heap / 1000, log))
            if hours >= WEEK_HOURS:
                break
            advance(step_hours * 3600 * 1000)
            hours += step_hours
        print("  (%.0f s of real time)" % (time.monotonic() - started))
    finally:
        browser.close()
    print()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    site, render = sys.argv[1], sys.argv[2]
    window_program = sys.argv[3] if len(sys.argv) > 3 else None
    print("MIRANOX web figures, %s" % time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()))
    print("Machine: %s, %d cores, load %.1f" % (os.uname().machine, os.cpu_count(),
                                                os.getloadavg()[0]))
    sizes(site)
    try:
        browser = devtools.Browser()
    except devtools.BrowserUnavailable as error:
        print("== Browser figures skipped: %s" % error)
        return
    print("Browser: %s" % browser.version.get("product", "?"))
    print()
    server = serve(site)
    try:
        first_frames(browser, site, server)
        openings(browser, server, render)
    finally:
        browser.close()
    scene_cpu(site, server, window_program)
    heap_over_a_week(server)
    server.shutdown()


if __name__ == "__main__":
    main()
