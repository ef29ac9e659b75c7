#!/usr/bin/env python3
"""The spread of the seconds digit's changes across screens on one hub, over minutes.

usage: bench/hub_clock_spread.py [BUILD_FOLDER] [MINUTES]   (default build/release, 0.5)

The screens of tests/hub/hub_clock_test.py: a hub, two windows under Xvfb
with clocks put off by faketime (-5 s, +2.5 s) and two pages in headless
Chromium with Date.now put off (+0.3 s, -5 s), all on 127.0.0.1. Every
change of every screen's seconds digit is stamped from outside (the X
server's picture for the windows, the canvas for the pages) against the
hub's clock. Printed: each screen's phase after the hub's second, the
spread (latest minus earliest screen) of each second that every screen
showed, as median, p99 and max, and the errors the screens reported to the
hub. Needs the release build with MIRANOX_TESTS (the probe, hub_digit_probe).
"""

import os
import shutil
import statistics
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "hub"))
import hub_clock_test as clock  # noqa: E402
import hub_test  # noqa: E402


def percentile(values, fraction):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(fraction * (len(values) - 1))))]


def summary(values):
    return "median %+8.3f  p99 %+8.3f  max %+8.3f ms  (%d)" % (
        statistics.median(values), percentile(values, 0.99), max(values), len(values))


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "release")
    minutes = float(sys.argv[2]) if len(sys.argv) > 2 else 0.5
    hub_test.HUB = os.path.join(build, "miranox-hub")
    hub_test.MIRANOX = os.path.join(build, "miranox")
    clock.PROBE = os.path.join(build, "hub_digit_probe")
    hub_test.SCRATCH = tempfile.mkdtemp(prefix="miranox-clock-spread-")
    hub_test.BROWSER = clock.devtools.Browser()
    hub = clock.Hub()
    windows, pages = {}, {}
    reports = {}
    done = threading.Event()
    try:
        windows = {n: clock.ClockWindow(hub, n, o) for n, o in clock.WINDOWS.items()}
        pages = {n: clock.open_clock_page(hub, n, o) for n, o in clock.PAGES.items()}
        names = set(windows) | set(pages)
        hub.wait_screens(names, timeout=60)
        clock.wait_for("every screen synced", lambda: all(
            hub.screens()[n]["clock"].get("state") == "synced" for n in names), timeout=30)
        time.sleep(3)

        # What the screens tell the hub, every few seconds meanwhile.
        def listen():
            while not done.wait(5):
                for name, screen in hub.screens().items():
                    reports.setdefault(name, []).append(screen["clock"])
        listener = threading.Thread(target=listen)
        listener.start()
        print("measuring %.1f minutes..." % minutes, flush=True)
        changes = clock.digit_changes(windows, pages, minutes * 60)
        done.set()
        listener.join()

        print("\nphase of each screen's digit change after the hub's second:")
        by_second = {}
        for name in sorted(changes):
            phases = []
            for micros in changes[name]:
                second = int(round(micros / 1e6))
                phase = (micros - second * 1_000_000) / 1000.0
                phases.append(phase)
                by_second.setdefault(second, {})[name] = phase
            print("  %-13s %s" % (name, summary(phases)))
        spreads = [max(p.values()) - min(p.values()) for p in by_second.values()
                   if len(p) == len(names)]
        print("\nspread across the %d screens, each second all of them showed:" % len(names))
        print("  %-13s %s" % ("all", summary(spreads)))
        windows_only = [max(p[n] for n in windows) - min(p[n] for n in windows)
                        for p in by_second.values() if all(n in p for n in windows)]
        print("  %-13s %s" % ("windows", summary(windows_only)))
        print("\nwhat the screens reported to the hub (offset: the hub's clock minus theirs):")
        for name in sorted(reports):
            told = [r for r in reports[name] if r.get("state") == "synced"]
            if not told:
                continue
            offsets = [r["offsetMs"] for r in told]
            print("  %-13s offset %+10.3f .. %+10.3f ms, error median %.3f max %.3f ms, "
                  "rtt median %.3f ms" % (name, min(offsets), max(offsets),
                                          statistics.median(r["errorMs"] for r in told),
                                          max(r["errorMs"] for r in told),
                                          statistics.median(r["rttMs"] for r in told)))
    finally:
        done.set()
        for window in windows.values():
            window.close()
        for page in pages.values():
            hub_test.BROWSER.send("Target.closeTarget", {"targetId": page.target})
        hub.stop()
        hub_test.BROWSER.close()
        shutil.rmtree(hub_test.SCRATCH, ignore_errors=True)


if __name__ == "__main__":
    main()
