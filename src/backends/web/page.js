// The page around the program: canvas scale, keys, sound start, full screen, wake lock, end page.
"use strict";

var miranoxPage = (function () {
  var assets = window.MIRANOX_ASSETS || null;  // set when everything is inlined
  var canvas = document.getElementById("screen");
  var context = canvas.getContext("2d", {alpha: false});
  var image = context.createImageData(640, 480);
  var imageWords = new Uint32Array(image.data.buffer);
  var hint = document.getElementById("hint");
  var endPage = document.getElementById("end");
  var waiter = null;  // the program's pending wait: {wakeUp, timer, onInput}
  var yieldChannel = new MessageChannel();
  var yieldQueue = [];
  var audio = null;   // {context, node} once the worklet runs
  var audioRunning = false;
  var shownDivisor = 0;  // the speaker's state while the sound has not started
  // The output rests (the context suspended) once the speaker has been
  // silent this long: a running AudioContext is most of an idle page's CPU.
  var restAfterSilenceMs = 2000;
  var resting = false;  // suspended by the page for silence
  var restTimer = null;
  var wakeLock = null;

  var page = {
    // Facts about the run, for whoever looks at the page from outside.
    startDateMs: 0,
    startPerfMs: 0,
    keyLog: [],       // [performance time, key] of every key the program took
    speakerLog: [],   // [frame, divisor, the program's time of it] of every change sent
    late: 0,          // speaker changes that came too late for their frame
    rests: 0,         // times the output rested for silence
    presents: 0,
    firstPresentMs: null,  // performance time of the first present (from page load)
    lastPresentMs: 0,  // performance time of the last present
    exitCode: null,
  };

  // The command line from the address: ?args=TOP+BOTTOM+-+440, or the
  // separate top, bottom, clock and freq parameters.
  page.argumentsFromAddress = function (search) {
    var query = new URLSearchParams(search);
    if (query.has("args")) {
      return query.get("args").split(" ").filter(function (a) { return a.length > 0; });
    }
    // A position left out before one that is given stays an empty word: the
    // program puts its own default there (its default caption, a clock that
    // runs).
    var names = ["top", "bottom", "clock", "freq"];
    var last = -1;
    names.forEach(function (name, i) { if (query.get(name)) last = i; });
    var args = [];
    for (var i = 0; i <= last; ++i) {
      var value = (query.get(names[i]) || "").split(" ").join("~");
      args.push(value);
    }
    return args;
  };

  // The largest whole number of device pixels per card pixel that fits.
  function fitCanvas() {
    var ratio = window.devicePixelRatio || 1;
    var scale = Math.max(1, Math.floor(Math.min(window.innerWidth * ratio / 640,
                                                 window.innerHeight * ratio / 480)));
    canvas.style.width = (640 * scale / ratio) + "px";
    canvas.style.height = (480 * scale / ratio) + "px";
    window.matchMedia("(resolution: " + ratio + "dppx)")
        .addEventListener("change", fitCanvas, {once: true});
  }
  window.addEventListener("resize", fitCanvas);
  fitCanvas();

  page.openScreen = function () { canvas.hidden = false; return true; };
  page.closeScreen = function () { canvas.hidden = true; };

  // The colour numbers and colours last shown, for a hub that asks for the picture.
  page.shownPixels = new Uint8Array(640 * 480);
  page.shownColours = new Uint32Array(16);
  page.present = function (heap, pixels, colours, x1, y1, x2, y2) {
    for (var y = y1; y <= y2; ++y) {
      var row = y * 640;
      for (var x = x1; x <= x2; ++x) {
        var c = heap[pixels + row + x] & 15;
        page.shownPixels[row + x] = c;
        imageWords[row + x] = colours[c];
      }
    }
    page.shownColours.set(colours);
    context.putImageData(image, 0, 0, x1, y1, x2 - x1 + 1, y2 - y1 + 1);
    ++page.presents;
    page.lastPresentMs = performance.now();
    if (page.firstPresentMs === null) page.firstPresentMs = page.lastPresentMs;
  };

  // A yield through a message: no timer, so no clamping to 4 ms.
  yieldChannel.port1.onmessage = function () { yieldQueue.shift()(); };

  page.wait = function (ms, onInput, wakeUp) {
    if (ms === 0) {
      yieldQueue.push(wakeUp);
      yieldChannel.port2.postMessage(0);
      return;
    }
    var pending = {wakeUp: wakeUp, timer: null, onInput: onInput};
    var start = function () {
      if (waiter === pending) pending.timer = setTimeout(function () { finishWait(pending); }, ms);
    };
    waiter = pending;
    // A timer set from a timer's callback, as every wait of the program is,
    // waits at least 4 ms; one set from a message does not.
    if (ms > 0 && ms < 5) {
      yieldQueue.push(start);
      yieldChannel.port2.postMessage(0);
    } else if (ms > 0) {
      start();
    }
  };

  function finishWait(pending) {
    if (waiter !== pending) return;
    waiter = null;
    if (pending.timer !== null) clearTimeout(pending.timer);
    pending.wakeUp();
  }

  // The program resumes in a task of its own, not inside the key's event
  // handler: timers set from an input event's task are not paced with the
  // others (under DevTools' virtual time they fire late), and the event
  // returns at once.
  function wakeForInput() {
    var pending = waiter;
    if (!pending || !pending.onInput) return;
    yieldQueue.push(function () { finishWait(pending); });
    yieldChannel.port2.postMessage(0);
  }

  // --- Sound -------------------------------------------------------------
  page.bytesOf = function (base64) {
    var text = atob(base64);
    var bytes = new Uint8Array(text.length);
    for (var i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
    return bytes;
  };

  page.speakerAssets = function () {
    if (assets) {
      var workletUrl = URL.createObjectURL(new Blob([assets.worklet], {type: "text/javascript"}));
      return Promise.resolve({wasm: page.bytesOf(assets.speakerWasm), workletUrl: workletUrl});
    }
    return fetch("miranox_speaker.wasm")
        .then(function (response) { return response.arrayBuffer(); })
        .then(function (wasm) { return {wasm: new Uint8Array(wasm), workletUrl: "speaker_worklet.js"}; });
  };

  // Builds the speaker's worklet node on `audioContext` (also an offline
  // one), with changes already due at given frames.
  page.speakerNode = function (audioContext, changes) {
    return page.speakerAssets().then(function (found) {
      return audioContext.audioWorklet.addModule(found.workletUrl).then(function () {
        var node = new AudioWorkletNode(audioContext, "miranox-speaker", {
          numberOfInputs: 0, outputChannelCount: [1],
          processorOptions: {wasm: found.wasm, changes: changes || []}});
        node.connect(audioContext.destination);
        return node;
      });
    });
  };

  function startAudio() {
    if (audio) {
      if (audio.context.state !== "running") audio.context.resume();
      return;
    }
    var audioContext = new AudioContext({latencyHint: "interactive"});
    audio = {context: audioContext, node: null};
    page.speakerNode(audioContext, []).then(function (node) {
      audio.node = node;
      node.port.onmessage = function (event) { page.late = event.data.late; };
      var check = function () {
        var running = audioContext.state === "running";
        if (running && !audioRunning) {
          audioRunning = true;
          resting = false;
          hint.hidden = true;
          if (shownDivisor !== 0) {
            page.speaker(shownDivisor, page.audioFrame(performance.now()));
          } else {
            restWhenSilent();
          }
        }
        audioRunning = running;
      };
      audioContext.onstatechange = check;
      check();
    });
  }

  function restWhenSilent() {
    clearTimeout(restTimer);
    restTimer = setTimeout(function () {
      if (!audioRunning || shownDivisor !== 0) return;
      // Changes from now on wait for the output to run again.
      audioRunning = false;
      resting = true;
      ++page.rests;
      audio.context.suspend();
    }, restAfterSilenceMs);
  }

  page.audioRate = function () { return audioRunning ? audio.context.sampleRate : 0; };

  // The frame the output plays at performance time nowMs, followed slowly:
  // single readings of the audio clock jitter by milliseconds, while its rate
  // differs from the performance clock's by parts per million only.
  var followed = null;  // {perfMs, frame}
  var askedMs = 0;      // the performance time of the last frame asked for
  page.audioFrame = function (nowMs) {
    askedMs = nowMs;
    var ctx = audio.context;
    var rate = ctx.sampleRate;
    var stamp = ctx.getOutputTimestamp();
    var rendering = ctx.currentTime * rate;
    var heard = rendering;
    if (stamp.performanceTime > 0) {
      heard = (stamp.contextTime + (nowMs - stamp.performanceTime) / 1000) * rate
              + (ctx.baseLatency + (ctx.outputLatency || 0)) * rate;
      // Right after a rest the output's timestamp can still be the one from
      // before it, as if the context had run on.
      if (Math.abs(heard - rendering) > 0.1 * rate) heard = rendering;
    }
    var frame = heard;
    if (followed) {
      var predicted = followed.frame + (nowMs - followed.perfMs) * rate / 1000;
      // A jump (the context was suspended) is taken at once.
      if (Math.abs(heard - predicted) < 0.05 * rate) frame = predicted + (heard - predicted) * 0.1;
    }
    followed = {perfMs: nowMs, frame: frame};
    // Room for the message to reach the worklet before its frame is due, also
    // for a change the backend puts back to the timer it should have woken at.
    return frame + 0.025 * rate;
  };

  page.speaker = function (divisor, atFrame) {
    if (atFrame < 0 || !audioRunning) {
      shownDivisor = divisor;
      if (divisor !== 0 && resting) {
        resting = false;
        audio.context.resume();
      }
      return;
    }
    shownDivisor = divisor;
    audio.node.port.postMessage([[atFrame, divisor]]);
    page.speakerLog.push([atFrame, divisor, askedMs]);
    if (divisor === 0) restWhenSilent();
  };

  // --- The first gesture, keys ---------------------------------------------
  function firstGesture() {
    startAudio();
    var root = document.documentElement;
    if (!document.fullscreenElement && root.requestFullscreen) {
      root.requestFullscreen().catch(function () {});
    }
    requestWakeLock();
  }

  function requestWakeLock() {
    if (!navigator.wakeLock || wakeLock || page.exitCode !== null) return;
    navigator.wakeLock.request("screen").then(function (lock) {
      wakeLock = lock;
      lock.addEventListener("release", function () { wakeLock = null; });
    }).catch(function () {});
  }
  document.addEventListener("visibilitychange", function () {
    if (document.visibilityState === "visible" && audioRunning) requestWakeLock();
  });

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(function () {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(function () {});
    }
  }

  window.addEventListener("keydown", function (event) {
    if (page.exitCode !== null) return;
    firstGesture();
    var action = Module.ccall("mx_web_key_down", "number", ["string", "number", "number"],
                              [event.key, event.ctrlKey ? 1 : 0, event.altKey ? 1 : 0]);
    if (action === 0) return;
    event.preventDefault();
    if (action === 3) {
      toggleFullScreen();
      return;
    }
    page.keyLog.push([performance.now(), event.key]);
    wakeForInput();
  });
  // A key from a hub, as the program's keyboard buffer holds it.
  page.onKeyRead = null;  // set by the hub client: called with every character read
  page.typeKey = function (character, scanCode, isBreak) {
    if (page.exitCode !== null) return;
    Module._mx_web_type_key(character, scanCode, isBreak ? 1 : 0);
    wakeForInput();
  };
  window.addEventListener("pointerdown", function () {
    if (page.exitCode === null) firstGesture();
  });

  page.ended = function (exitCode) {
    page.exitCode = exitCode;
    if (wakeLock) wakeLock.release();
    hint.hidden = true;
    endPage.hidden = false;
    if (document.fullscreenElement) document.exitFullscreen().catch(function () {});
  };
  document.getElementById("restart").addEventListener("click", function () {
    location.reload();
  });

  // Sound that plays without a gesture needs no hint.
  startAudio();
  return page;
})();

var Module = {
  arguments: miranoxPage.argumentsFromAddress(location.search),
  preRun: [function () {
    miranoxPage.startDateMs = Date.now();
    miranoxPage.startPerfMs = performance.now();
  }],
  print: function (text) { console.log(text); },
  printErr: function (text) { console.warn(text); },
};
if (window.MIRANOX_ASSETS) Module.wasmBinary = miranoxPage.bytesOf(window.MIRANOX_ASSETS.wasm);
