// The page as a hub's screen: joins the hub that served it, tells its state and keys, takes the hub's keys, keeps its time.
"use strict";

(function () {
  var hub = window.MIRANOX_HUB;  // set by the hub in the page it serves
  if (!hub) return;              // a page from a file or a plain server stays alone
  var page = miranoxPage;
  var query = new URLSearchParams(location.search);
  var name = query.get("screen") ||
             "page-" + Math.floor(Math.random() * 0x10000).toString(16);
  page.identName = name;
  var socket = null;
  var joined = false;
  var backOffMs = 250;
  var lastState = "";
  var client = {joins: 0, joined: function () { return joined; }};
  window.miranoxHub = client;

  // The hub's clock, as the window's link keeps it (src/hub_link/hub_clock.h):
  // time requests with four timestamps, a burst of 8 at each join and one
  // every 2 s after; of the last 8 samples the lowest-delay one is the
  // estimate, its error half its delay plus how far the next two best lie
  // from it; the first estimate (after 4 samples) and any further than
  // 128 ms from the correction in use are stepped to, the others slewed.
  var clock = {synced: false, stale: false, offsetMs: 0, rttMs: 0, errorMs: 0};
  var samples = [];
  var asked = [];
  var burstLeft = 0;
  var samplesSinceJoin = 0;
  var lastSampleMs = 0;
  var lastReportMs = -1e9;
  var timeTimer = null;
  client.clock = function () { return clock; };

  function microsNow() { return Math.round(page.systemClockMs() * 1000); }

  function startTimeSamples() {
    samples = [];
    asked = [];
    burstLeft = 8;
    samplesSinceJoin = 0;
    lastSampleMs = performance.now();
    askTime();
  }

  function askTime() {
    clearTimeout(timeTimer);
    if (!joined) return;
    if (performance.now() - lastSampleMs > 10000 && clock.synced && !clock.stale) {
      clock.stale = true;
      reportClock(true);
    }
    var t0 = microsNow();
    asked.push(t0);
    if (asked.length > 16) asked.shift();
    send({type: "time", t0: t0});
    if (burstLeft > 0) --burstLeft;
    timeTimer = setTimeout(askTime, burstLeft > 0 ? 40 : 2000);
  }

  function takeTime(message) {
    var t3 = microsNow();
    var at = asked.indexOf(message.t0);
    if (at < 0 || typeof message.t1 !== "number" || typeof message.t2 !== "number") return;
    asked.splice(at, 1);
    var sample = {offset: ((message.t1 - message.t0) + (message.t2 - t3)) / 2,
                  delay: (t3 - message.t0) - (message.t2 - message.t1)};
    if (sample.delay < -1000 || sample.delay > 1e6) return;
    samples.push(sample);
    if (samples.length > 8) samples.shift();
    lastSampleMs = performance.now();
    if (++samplesSinceJoin < 4) return;
    var sorted = samples.slice().sort(function (a, b) { return a.delay - b.delay; });
    var best = sorted[0];
    var spread = 0;
    for (var i = 1; i < Math.min(3, sorted.length); ++i)
      spread = Math.max(spread, Math.abs(sorted[i].offset - best.offset));
    var offsetMs = best.offset / 1000;
    var step = !clock.synced || Math.abs(offsetMs - page.clockCorrectionMs()) > 128;
    page.setClockCorrection(offsetMs, step);
    var slewing = Math.abs(offsetMs - page.clockCorrectionMs());
    clock = {synced: true, stale: false, offsetMs: offsetMs, rttMs: Math.max(0, best.delay) / 1000,
             errorMs: (Math.max(0, best.delay) / 2 + spread) / 1000 + slewing};
    reportClock(samplesSinceJoin === 4);
  }

  function reportClock(now) {
    if (!now && performance.now() - lastReportMs < 1000) return;
    lastReportMs = performance.now();
    send({type: "clock", synced: clock.synced, stale: clock.stale, offsetMs: clock.offsetMs,
          rttMs: clock.rttMs, errorMs: clock.errorMs});
  }

  function send(message) {
    if (joined && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(message));
  }

  function base64(bytes) {
    var text = "";
    for (var i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  function tellState(always) {
    var record = page.stateRecord();
    if (record === null || (!always && record === lastState)) return;
    lastState = record;
    var state = JSON.parse(record);
    state.elapsedMs = Math.round(performance.now() - page.startPerfMs);
    send({type: "state", state: state});
  }

  function take(message) {
    if (message.type === "welcome") {
      joined = true;
      backOffMs = 250;
      ++client.joins;
      tellState(true);
      startTimeSamples();
    } else if (message.type === "time") {
      takeTime(message);
    } else if (message.type === "keys") {
      message.keys.forEach(function (key) {
        setTimeout(function () { page.typeKey(key[1], key[2], key[3]); }, key[0]);
      });
      send({type: "ack", id: message.id});
    } else if (message.type === "ident") {
      page.setIdent(message.on === true);
      send({type: "ack", id: message.id});
    } else if (message.type === "picture") {
      var colours = [];
      for (var c = 0; c < 16; ++c) {
        var word = page.shownColours[c];  // the canvas's bytes R, G, B, A
        colours.push(((word & 255) << 16) | (((word >> 8) & 255) << 8) | ((word >> 16) & 255));
      }
      send({type: "picture", id: message.id, pixels: base64(page.shownPixels), colours: colours});
    } else if (message.type === "restart") {
      // The program again with new arguments: the page again at an address
      // that holds them.
      send({type: "ack", id: message.id});
      var next = new URLSearchParams();
      next.set("screen", name);
      next.set("args", message.args.join(" "));
      if (page.identOn) next.set("ident", "1");
      setTimeout(function () { location.replace(location.pathname + "?" + next.toString()); }, 50);
    }
  }

  function connect() {
    var scheme = location.protocol === "https:" ? "wss://" : "ws://";
    socket = new WebSocket(scheme + location.host + hub.screenPath);
    socket.onopen = function () {
      socket.send(JSON.stringify({type: "hello", screen: name, kind: "page",
                                  args: page.argumentsFromAddress(location.search)}));
    };
    socket.onmessage = function (event) {
      var message;
      try { message = JSON.parse(event.data); } catch (e) { return; }
      take(message);
    };
    socket.onclose = function () {
      joined = false;
      clearTimeout(timeTimer);
      if (clock.synced) clock.stale = true;  // the estimate in use stays
      // The hub away: the card runs on, and the page joins again later.
      setTimeout(connect, backOffMs);
      backOffMs = Math.min(backOffMs * 2, 8000);
    };
  }

  page.onKeyRead = function (code) { send({type: "key", code: code}); };
  setInterval(function () { if (joined) tellState(false); }, 200);
  connect();
})();
