"""Drives a headless Chromium over the DevTools protocol on a pipe (standard library only)."""

import fcntl
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time


class BrowserUnavailable(Exception):
    """Chromium is not installed or does not start on this machine."""


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def _high_fd(fd):
    high = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
    os.close(fd)
    return high


class Replies:
    """Replies matched to commands by id, filled in by a reading thread under _lock."""

    def _reply(self, ident, method, timeout):
        deadline = time.monotonic() + timeout
        with self._lock:
            while ident not in self._replies:
                left = deadline - time.monotonic()
                if self._closed or left <= 0:
                    raise RuntimeError("no reply to %s" % method)
                self._lock.wait(left)
            return self._replies.pop(ident)


class Browser(Replies):
    """One headless Chromium with a fresh profile, spoken to over fds 3 and 4.

    The protocol's messages are JSON texts ended by a NUL byte. Responses are
    matched to commands by id; events are kept in order for wait_event.
    """

    def __init__(self, extra_flags=(), start_timeout=60.0):
        executable = find_chromium()
        if executable is None:
            raise BrowserUnavailable("no chromium executable on PATH")
        self.profile = tempfile.mkdtemp(prefix="miranox-chromium-")
        flags = [
            "--headless=new", "--disable-gpu", "--no-first-run",
            "--disable-background-networking", "--disable-component-update",
            "--disable-sync", "--user-data-dir=" + self.profile,
            "--remote-debugging-pipe",
            # A name that is not localhost, for pages that are not a secure
            # context, served on 127.0.0.1 all the same.
            "--host-resolver-rules=MAP miranox.test 127.0.0.1",
        ]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        flags.extend(extra_flags)
        # Above 4, so that placing them on fds 3 and 4 always copies them.
        to_browser_r, self._to_browser = (_high_fd(fd) for fd in os.pipe())
        self._from_browser, from_browser_w = (_high_fd(fd) for fd in os.pipe())
        # Chromium reads commands on fd 3 and writes replies on fd 4; the
        # child's other descriptors are closed after this runs.
        def place_pipes():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)
        self.process = subprocess.Popen(
            [executable] + flags + ["about:blank"], preexec_fn=place_pipes,
            pass_fds=(3, 4), stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self._next_id = 0
        self._lock = threading.Condition()
        self._replies = {}
        self._events = []
        self._closed = False
        self._stderr_tail = []
        threading.Thread(target=self._read_loop, daemon=True).start()
        threading.Thread(target=self._read_stderr, daemon=True).start()
        try:
            self.version = self.send("Browser.getVersion", timeout=start_timeout)
        except Exception as error:
            detail = "".join(self._stderr_tail[-5:]).strip()
            self.close()
            raise BrowserUnavailable("chromium did not answer: %s %s" % (error, detail))

    def _read_stderr(self):
        for line in iter(self.process.stderr.readline, b""):
            self._stderr_tail.append(line.decode("utf-8", "replace"))
            del self._stderr_tail[:-20]

    def _read_loop(self):
        buffer = b""
        while True:
            try:
                chunk = os.read(self._from_browser, 1 << 16)
            except OSError:
                chunk = b""
            if not chunk:
                break
            buffer += chunk
            while b"\0" in buffer:
                text, buffer = buffer.split(b"\0", 1)
                message = json.loads(text)
                with self._lock:
                    if "id" in message:
                        self._replies[message["id"]] = message
                    else:
                        self._events.append(message)
                    self._lock.notify_all()
        with self._lock:
            self._closed = True
            self._lock.notify_all()

    def send(self, method, params=None, session=None, timeout=60.0):
        with self._lock:
            self._next_id += 1
            ident = self._next_id
        message = {"id": ident, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        data = json.dumps(message).encode() + b"\0"
        while data:
            written = os.write(self._to_browser, data)
            data = data[written:]
        reply = self._reply(ident, method, timeout)
        if "error" in reply:
            raise RuntimeError("%s failed: %s" % (method, reply["error"]))
        return reply.get("result", {})

    def wait_event(self, method, session=None, timeout=60.0, where=lambda params: True):
        """The first event `method` (of `session`) not yet taken that fits `where`."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for i, event in enumerate(self._events):
                    if (event.get("method") == method and
                            (session is None or event.get("sessionId") == session) and
                            where(event.get("params", {}))):
                        del self._events[i]
                        return event.get("params", {})
                left = deadline - time.monotonic()
                if self._closed or left <= 0:
                    raise RuntimeError("no %s event" % method)
                self._lock.wait(left)

    def drop_events(self, method):
        with self._lock:
            self._events = [e for e in self._events if e.get("method") != method]

    def new_page(self):
        """A fresh page target; returns a Page to drive it."""
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget",
                            {"targetId": target, "flatten": True})["sessionId"]
        return Page(self, target, session)

    def close(self):
        if self.process.poll() is None:
            try:
                self.send("Browser.close", timeout=5)
            except Exception:
                pass
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    def __init__(self, browser, target, session):
        self.browser = browser
        self.target = target
        self.session = session

    def send(self, method, params=None, timeout=60.0):
        return self.browser.send(method, params, self.session, timeout)

    def wait_event(self, method, timeout=60.0, where=lambda params: True):
        return self.browser.wait_event(method, self.session, timeout, where)

    def evaluate(self, expression, await_promise=True, timeout=60.0):
        """The value of a JavaScript expression in the page (JSON-serialisable)."""
        result = self.send("Runtime.evaluate", {
            "expression": expression, "awaitPromise": await_promise,
            "returnByValue": True}, timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise RuntimeError("page script failed: %s" % text)
        return result["result"].get("value")
