"""Drives a headless Firefox over WebDriver BiDi on a local websocket (standard library only)."""

import base64
import json
import os
import re
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time

import devtools


class BrowserUnavailable(Exception):
    """Firefox is not installed or does not start on this machine."""


def find_firefox():
    for name in ("firefox-esr", "firefox"):
        path = shutil.which(name)
        if path:
            return path
    return None


# Nothing leaves the machine: every address but the local ones goes to a
# proxy on a closed local port, and the browser's own services are off.
# miranox.test is a name for 127.0.0.1 that is not localhost, for pages that
# are not a secure context.
PREFERENCES = {
    "network.proxy.type": 1,
    "network.proxy.http": "127.0.0.1", "network.proxy.http_port": 9,
    "network.proxy.ssl": "127.0.0.1", "network.proxy.ssl_port": 9,
    "network.proxy.no_proxies_on": "127.0.0.1, localhost, miranox.test",
    "network.proxy.allow_hijacking_localhost": False,
    "network.dns.localDomains": "miranox.test",
    "network.trr.mode": 5,
    "network.dns.disablePrefetch": True,
    "network.prefetch-next": False,
    "network.captive-portal-service.enabled": False,
    "network.connectivity-service.enabled": False,
    "app.update.disabledForTesting": True,
    "browser.safebrowsing.malware.enabled": False,
    "browser.safebrowsing.phishing.enabled": False,
    "browser.safebrowsing.downloads.enabled": False,
    "browser.shell.checkDefaultBrowser": False,
    "browser.startup.homepage_override.mstone": "ignore",
    "datareporting.policy.dataSubmissionEnabled": False,
    "datareporting.healthreport.uploadEnabled": False,
    "toolkit.telemetry.enabled": False,
    "extensions.getAddons.cache.enabled": False,
    "extensions.update.enabled": False,
    "services.settings.server": "http://127.0.0.1:9/",
    "browser.region.network.url": "",
    "full-screen-api.transition-duration.enter": "0 0",
    "full-screen-api.transition-duration.leave": "0 0",
    "full-screen-api.warning.timeout": 0,
}


class WebSocket:
    """A websocket client for one local connection: text frames only."""

    def __init__(self, host, port, path):
        self.sock = socket.create_connection((host, port), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        request = ("GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                   "Sec-WebSocket-Version: 13\r\n\r\n" % (path, host, port, key))
        self.sock.sendall(request.encode())
        reply = b""
        while b"\r\n\r\n" not in reply:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise OSError("the websocket closed during its handshake")
            reply += chunk
        head, self.buffer = reply.split(b"\r\n\r\n", 1)
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise OSError("no websocket: %s" % head[:100])
        self.sock.settimeout(None)

    def send(self, text):
        data = text.encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(data) < 126:
            header += bytes([0x80 | len(data)])
        elif len(data) < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", len(data))
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", len(data))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(data))
        self.sock.sendall(header + mask + masked)

    def _read(self, n):
        while len(self.buffer) < n:
            chunk = self.sock.recv(1 << 16)
            if not chunk:
                raise OSError("the websocket closed")
            self.buffer += chunk
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def receive(self):
        """The next text message (fragments joined); None when closed."""
        message = b""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(length)
            opcode = first & 0x0F
            if opcode == 8:
                return None
            if opcode in (0, 1):
                message += payload
                if first & 0x80:
                    return message.decode()

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class Firefox(devtools.Replies):
    """One headless Firefox with a fresh profile, spoken to over WebDriver BiDi."""

    def __init__(self, start_timeout=60.0):
        executable = find_firefox()
        if executable is None:
            raise BrowserUnavailable("no firefox executable on PATH")
        self.profile = tempfile.mkdtemp(prefix="miranox-firefox-")
        with open(os.path.join(self.profile, "user.js"), "w") as f:
            for name, value in PREFERENCES.items():
                f.write("user_pref(%s, %s);\n" % (json.dumps(name), json.dumps(value)))

        self.process = subprocess.Popen(
            [executable, "--headless", "--no-remote", "--profile", self.profile,
             "--remote-debugging-port", "0", "about:blank"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            env=dict(os.environ, MOZ_CRASHREPORTER_DISABLE="1"))
        self.socket = None
        port = self._port(start_timeout)
        self.socket = WebSocket("127.0.0.1", port, "/session")
        self._next_id = 0
        self._lock = threading.Condition()
        self._replies = {}
        self._closed = False
        threading.Thread(target=self._read_loop, daemon=True).start()
        self.send("session.new", {"capabilities": {}})
        self.context = self.send("browsingContext.getTree", {})["contexts"][0]["context"]

    def _port(self, timeout):
        found = []

        def read():
            for line in iter(self.process.stderr.readline, b""):
                match = re.search(rb"WebDriver BiDi listening on ws://[^:]+:(\d+)", line)
                if match and not found:
                    found.append(int(match.group(1)))
        threading.Thread(target=read, daemon=True).start()
        deadline = time.monotonic() + timeout
        while not found:
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.close()
                raise BrowserUnavailable("firefox did not open its WebDriver BiDi port")
            time.sleep(0.05)
        return found[0]

    def _read_loop(self):
        while True:
            try:
                text = self.socket.receive()
            except OSError:
                text = None
            if text is None:
                break
            message = json.loads(text)
            if "id" in message:
                with self._lock:
                    self._replies[message["id"]] = message
                    self._lock.notify_all()
        with self._lock:
            self._closed = True
            self._lock.notify_all()

    def send(self, method, params, timeout=60.0):
        with self._lock:
            self._next_id += 1
            ident = self._next_id
        self.socket.send(json.dumps({"id": ident, "method": method, "params": params}))
        reply = self._reply(ident, method, timeout)
        if reply.get("type") == "error":
            raise RuntimeError("%s failed: %s %s" % (method, reply.get("error"),
                                                     reply.get("message")))
        return reply.get("result", {})

    def navigate(self, url):
        self.send("browsingContext.navigate", {"context": self.context, "url": url,
                                               "wait": "complete"})

    def evaluate(self, expression, timeout=60.0):
        """The value of a JavaScript expression in the page (JSON-serialisable)."""
        result = self.send("script.evaluate", {
            "expression": "(async () => JSON.stringify(await (%s)))()" % expression,
            "target": {"context": self.context}, "awaitPromise": True,
            "resultOwnership": "none"}, timeout)
        if result.get("type") == "exception":
            details = result.get("exceptionDetails", {})
            raise RuntimeError("page script failed: %s" % details.get("text"))
        value = result["result"].get("value")
        return None if value is None else json.loads(value)

    def actions(self, actions):
        self.send("input.performActions", {"context": self.context, "actions": actions})

    def click(self, x=200, y=200, pointer="mouse"):
        self.actions([{"type": "pointer", "id": pointer, "parameters": {"pointerType": pointer},
                       "actions": [{"type": "pointerMove", "x": x, "y": y},
                                   {"type": "pointerDown", "button": 0},
                                   {"type": "pointerUp", "button": 0}]}])

    def keys(self, *chords):
        """Each chord a tuple of key values held together (WebDriver's key codes)."""
        steps = []
        for chord in chords:
            steps += [{"type": "keyDown", "value": k} for k in chord]
            steps += [{"type": "keyUp", "value": k} for k in reversed(chord)]
        self.actions([{"type": "key", "id": "keyboard", "actions": steps}])

    def close(self):
        if self.socket:
            try:
                self.send("browser.close", {}, timeout=5)
            except Exception:
                pass
            self.socket.close()
        if self.process.poll() is None:
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)
