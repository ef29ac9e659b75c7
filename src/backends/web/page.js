// The page around the program: screen in device pixels, keys, sound paths, full screen, wake lock, runs.
"use strict";

var miranoxPage = (function () {
  var assets = window.MIRANOX_ASSETS || null;  // set when everything is inlined
  // The card's own 640x480 pixels; the screen canvas shows them in whole
  // device pixels.
  var card = document.createElement("canvas");
  card.width = 640;
  card.height = 480;
  var context = card.getContext("2d", {alpha: false});
  var screen = document.getElementById("screen");
  var screenContext = screen.getContext("2d", {alpha: false});
  var image = context.createImageData(640, 480);
  var imageWords = new Uint32Array(image.data.buffer);
  var hint = document.getElementById("hint");
  var endPage = document.getElementById("end");
  var statusLine = document.getElementById("status");
  var note = document.getElementById("note");
  var program = null;  // the running program's module, once its runtime is up
  var waiter = null;  // the program's pending wait: {wakeUp, timer, onInput}
  var yieldChannel = new MessageChannel();
  var yieldQueue = [];
  var audio = null;   // {context, output} once an output plays the speaker
  var audioRunning = false;
  var shownDivisor = 0;  // the speaker's state while the sound has not started
  // The output rests (the context suspended) once the speaker has been
  // silent this long: a running AudioContext is most of an idle page's CPU.
  var restAfterSilenceMs = 2000;
  var resting = false;  // suspended by the page for silence
  var restTimer = null;
  var wakeLock = null;
  var wakeRequest = null;  // a wake lock asked for and not answered yet
  var wakeVideo = null;    // the fallback that keeps the screen awake without the API
  var gestured = false;    // the first click, tap or key has been taken

  var page = {
    // Facts about the run, for whoever looks at the page from outside.
    startDateMs: 0,
    startPerfMs: 0,
    // The last keys and speaker changes, at most twice logLimit of each.
    keyLog: [],       // [performance time, key] of the keys the program took
    speakerLog: [],   // [frame, divisor, the program's time of it] of the changes sent
    logLimit: 1000,
    card: card,       // the card's 640x480 pixels as last presented
    soundPath: "",    // "AudioWorklet", "main thread" or "none", once known
    wakeKind: "",     // "Wake Lock" or "video", while the screen is kept awake
    escapeKept: false,  // the page receives Esc in full screen (Keyboard Lock)
    late: 0,          // speaker changes that came too late for their frame
    rests: 0,         // times the output rested for silence
    presents: 0,
    firstPresentMs: null,  // performance time of the first present (from page load)
    lastPresentMs: 0,  // performance time of the last present
    lastIdentMs: 0,    // performance time of the ident's last present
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

  // Keeps the newest entries of a log, dropping the older half at twice the
  // limit, so that a page left running for days holds a bounded log.
  function logEntry(log, entry) {
    log.push(entry);
    if (log.length >= 2 * page.logLimit) log.splice(0, log.length - page.logLimit);
  }

  // --- The screen: whole device pixels ----------------------------------
  // The screen canvas covers the page and holds exactly as many pixels as
  // the device shows it with (its device-pixel content box), so that it is
  // drawn 1:1; each card pixel is an s x s block of them, s the largest whole
  // number that fits. Where not even s = 1 fits, the whole card is shown
  // scaled down, with a note saying so.
  var fit = {width: 0, height: 0, scale: 1, x: 0, y: 0};

  page.fitScreen = function (width, height) {
    if (width <= 0 || height <= 0) return;
    if (width !== fit.width || height !== fit.height) {
      screen.width = width;
      screen.height = height;
    }
    // The program's own rule once it runs (its export is called directly,
    // as the key export is); the same rule here until then.
    var whole = program ? program._mx_web_fit_scale(width, height)
                        : Math.floor(Math.min(width / 640, height / 480));
    var scale = whole >= 1 ? whole : Math.min(width / 640, height / 480);
    fit = {width: width, height: height, scale: scale,
           x: Math.floor((width - 640 * scale) / 2), y: Math.floor((height - 480 * scale) / 2)};
    screenContext.imageSmoothingEnabled = whole < 1;
    screenContext.fillStyle = "#000";
    screenContext.fillRect(0, 0, width, height);
    note.hidden = whole >= 1;
    if (whole < 1) {
      note.textContent = "The page is " + width + "\u00d7" + height + " device pixels, less than the " +
          "card's 640\u00d7480: the whole card is shown scaled down, not pixel for pixel. " +
          "Zoom out or make the window larger for exact pixels.";
    }
    drawScreen(0, 0, 639, 479);
  };
  page.screenFit = function () { return fit; };

  function drawScreen(x1, y1, x2, y2) {
    var s = fit.scale;
    if (fit.width === 0) return;
    if (s < 1) {
      screenContext.drawImage(card, fit.x, fit.y, 640 * s, 480 * s);
      return;
    }
    var w = x2 - x1 + 1, h = y2 - y1 + 1;
    screenContext.drawImage(card, x1, y1, w, h, fit.x + x1 * s, fit.y + y1 * s, w * s, h * s);
  }

  // One observer for the screen's size in device pixels, which changes with
  // the window, the zoom and the display's pixel ratio alike.
  function observeScreen() {
    var measured = function (entries) {
      var entry = entries[entries.length - 1];
      var box = entry.devicePixelContentBoxSize && entry.devicePixelContentBoxSize[0];
      var ratio = window.devicePixelRatio || 1;
      var width = Math.round(entry.contentRect.width * ratio);
      var height = Math.round(entry.contentRect.height * ratio);
      // The device-pixel box is exact where the box's edges snap; where it is
      // off by more than a pixel from the CSS size times the ratio (an
      // emulated pixel ratio) the product holds.
      if (box && Math.abs(box.inlineSize - width) <= 1 && Math.abs(box.blockSize - height) <= 1) {
        width = box.inlineSize;
        height = box.blockSize;
      }
      page.fitScreen(width, height);
    };
    // A new pixel ratio alone (the zoom, another display) is also seen from
    // the ratio's media query: one listener at a time, for the ratio now.
    var watchRatio = function () {
      if (!window.matchMedia) return;
      window.matchMedia("(resolution: " + (window.devicePixelRatio || 1) + "dppx)")
          .addEventListener("change", function () {
            var ratio = window.devicePixelRatio || 1;
            page.fitScreen(Math.round(screen.clientWidth * ratio), Math.round(screen.clientHeight * ratio));
            watchRatio();
          }, {once: true});
    };
    watchRatio();
    if (window.ResizeObserver) {
      var observer = new ResizeObserver(measured);
      try {
        observer.observe(screen, {box: "device-pixel-content-box"});
      } catch (error) {
        observer.observe(screen);
      }
    } else {
      var measure = function () {
        var ratio = window.devicePixelRatio || 1;
        page.fitScreen(Math.round(screen.clientWidth * ratio), Math.round(screen.clientHeight * ratio));
      };
      window.addEventListener("resize", measure);
      measure();
    }
  }
  observeScreen();

  page.openScreen = function () { screen.hidden = false; return true; };
  page.closeScreen = function () { screen.hidden = true; };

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
    drawScreen(x1, y1, x2, y2);
    ++page.presents;
    page.lastPresentMs = performance.now();
    if (page.firstPresentMs === null) page.firstPresentMs = page.lastPresentMs;
  };

  // The ident beside the card: boxes of the screen canvas painted from the
  // program's black-and-white margins, only while the card is shown whole.
  var identImages = {};
  page.presentIdent = function (heap, mask, x, y, w, h) {
    if (fit.scale < 1 || w <= 0 || h <= 0) return;
    var key = w + "x" + h;
    var box = identImages[key];
    if (!box) {
      box = screenContext.createImageData(w, h);
      identImages[key] = box;
    }
    var words = new Uint32Array(box.data.buffer);
    for (var i = 0; i < w * h; ++i) words[i] = heap[mask + i] ? 0xFFFFFFFF : 0xFF000000;
    screenContext.putImageData(box, x, y);
    page.lastIdentMs = performance.now();
  };
  page.clearIdent = function () { page.fitScreen(fit.width, fit.height); };
  // ?ident=1 shows the ident from the start; a hub switches it too.
  page.identOn = false;
  page.identName = "";  // a hub's screen name, set by the hub client
  page.setIdent = function (on) {
    page.identOn = on;
    if (!program) return;
    if (page.identName) {
      program.ccall("mx_web_set_ident_name", null, ["string"], [page.identName]);
    }
    program._mx_web_set_ident(on ? 1 : 0);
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

  // The speaker's wasm and the synthesizer's script: its text, and an
  // address the worklet may load it from. A page opened from a file may load
  // a worklet module from a data: address, not from a blob: one.
  page.speakerAssets = function () {
    if (assets) {
      return Promise.resolve({
        wasm: page.bytesOf(assets.speakerWasm), source: assets.worklet,
        workletUrl: "data:text/javascript;charset=utf-8," + encodeURIComponent(assets.worklet)});
    }
    return Promise.all([
      fetch("miranox_speaker.wasm").then(function (response) { return response.arrayBuffer(); }),
      fetch("speaker_worklet.js").then(function (response) { return response.text(); }),
    ]).then(function (found) {
      return {wasm: new Uint8Array(found[0]), source: found[1], workletUrl: "speaker_worklet.js"};
    });
  };

  // Builds the speaker's worklet node on `audioContext` (also an offline
  // one), with changes already due at given frames.
  page.speakerNode = function (audioContext, changes, found) {
    var loaded = found ? Promise.resolve(found) : page.speakerAssets();
    return loaded.then(function (found) {
      return audioContext.audioWorklet.addModule(found.workletUrl).then(function () {
        var node = new AudioWorkletNode(audioContext, "miranox-speaker", {
          numberOfInputs: 0, outputChannelCount: [1],
          processorOptions: {wasm: found.wasm, changes: changes || []}});
        node.connect(audioContext.destination);
        return node;
      });
    });
  };

  function workletOutput(node) {
    node.port.onmessage = function (event) { page.late = event.data.late; };
    return {kind: "AudioWorklet", leadSeconds: 0,
            post: function (changes) { node.port.postMessage(changes); }};
  }

  // Without an AudioWorklet (a page that is not a secure context, an older
  // browser) the same synthesizer runs on the page's main thread, filling
  // the blocks a ScriptProcessor plays at their own context frames. Each
  // block is filled a block or two before it plays: changes are asked for
  // that much ahead.
  page.mainThreadBlock = 2048;

  page.synthesizer = function (found, rate, changes) {
    var Synth = new Function(found.source + "\nreturn MiranoxSynth;")();
    return new Synth(found.wasm, rate, changes || []);
  };

  function fillBlock(synth, frame, out) {
    out.set(synth.render(frame, out.length).samples);
  }

  // The main thread's samples for `frames` frames from frame 0, block by
  // block as the ScriptProcessor asks for them.
  page.mainThreadSamples = function (changes, frames, rate) {
    return page.speakerAssets().then(function (found) {
      var synth = page.synthesizer(found, rate, changes);
      var all = new Float32Array(frames);
      for (var at = 0; at < frames; at += page.mainThreadBlock) {
        var out = new Float32Array(Math.min(page.mainThreadBlock, frames - at));
        fillBlock(synth, at, out);
        all.set(out, at);
      }
      return all;
    });
  };

  function mainThreadOutput(audioContext, found) {
    if (!audioContext.createScriptProcessor) {
      throw new Error("this browser has neither AudioWorklet nor ScriptProcessor");
    }
    var rate = audioContext.sampleRate;
    var synth = page.synthesizer(found, rate, []);
    var node = audioContext.createScriptProcessor(page.mainThreadBlock, 0, 1);
    node.onaudioprocess = function (event) {
      fillBlock(synth, Math.round(event.playbackTime * rate), event.outputBuffer.getChannelData(0));
      page.late = synth.late;
    };
    node.connect(audioContext.destination);
    audio.keep = node;  // a ScriptProcessor nobody holds may be collected
    return {kind: "main thread", leadSeconds: 2 * page.mainThreadBlock / rate,
            post: function (changes) { synth.add(changes); }};
  }

  // A line at the bottom of the page, also in the console; it goes after a
  // while unless it says what is missing.
  var statusTimer = null;
  function showStatus(text, stays) {
    console.info("MIRANOX: " + text);
    statusLine.textContent = text;
    statusLine.hidden = false;
    clearTimeout(statusTimer);
    if (!stays) statusTimer = setTimeout(function () { statusLine.hidden = true; }, 6000);
  }
  page.status = function () { return statusLine.hidden ? "" : statusLine.textContent; };

  function soundUnavailable(reason) {
    page.soundPath = "none";
    hint.hidden = true;
    showStatus("No sound: " + reason + ". The card runs silent.", true);
  }

  function startAudio() {
    if (audio) {
      if (audio.output && audio.context.state !== "running") audio.context.resume();
      return;
    }
    var Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) {
      soundUnavailable("this browser has no Web Audio");
      return;
    }
    var audioContext;
    try {
      // "playback": the output takes larger blocks and wakes less often,
      // which nearly halves the time signal's CPU; every change still has its
      // own sample, and audioFrame allows for the latency.
      audioContext = new Context({latencyHint: "playback"});
    } catch (error) {
      soundUnavailable("the browser gives the page no audio output (" + error.message + ")");
      return;
    }
    audio = {context: audioContext, output: null};
    page.speakerAssets().then(function (found) {
      if (!audioContext.audioWorklet || !window.AudioWorkletNode) {
        return mainThreadOutput(audioContext, found);
      }
      return page.speakerNode(audioContext, [], found).then(workletOutput, function (error) {
        console.warn("MIRANOX: the sound worklet did not load (" + error.message +
                     "), playing from the main thread");
        return mainThreadOutput(audioContext, found);
      });
    }).then(function (output) {
      audio.output = output;
      page.soundPath = output.kind;
      var announced = false;
      var check = function () {
        var running = audioContext.state === "running";
        if (running && !audioRunning) {
          audioRunning = true;
          resting = false;
          hint.hidden = true;
          if (!announced) {
            announced = true;
            showStatus(output.kind === "AudioWorklet" ? "Sound: AudioWorklet." :
                "Sound: played from the page's main thread (no AudioWorklet here" +
                (window.isSecureContext === false ? ": the page is not a secure context" : "") + ").");
          }
          if (shownDivisor !== 0) {
            page.speaker(shownDivisor, page.audioFrame(performance.now()));
          } else {
            restWhenSilent();
          }
        }
        audioRunning = running;
      };
      audioContext.onstatechange = check;
      // A gesture that came while the output was being built resumes it now.
      if (gestured && audioContext.state !== "running") audioContext.resume();
      check();
    }).catch(function (error) {
      soundUnavailable(error.message);
    });
  }

  function restWhenSilent() {
    clearTimeout(restTimer);
    var armedMs = performance.now();
    restTimer = setTimeout(function () {
      if (!audioRunning || shownDivisor !== 0) return;
      // A timer that fires far too late was held while the page was frozen:
      // the program, held as long, has not had its turn yet, and its next
      // tone would otherwise meet an output just suspended.
      if (performance.now() - armedMs > restAfterSilenceMs + 1000) {
        restWhenSilent();
        return;
      }
      // Changes from now on wait for the output to run again.
      audioRunning = false;
      resting = true;
      ++page.rests;
      audio.context.suspend();
    }, restAfterSilenceMs);
  }

  // The clock the program reads: the machine's wall clock, plus the
  // correction a hub sets. Date.now() counts whole milliseconds; the wall
  // clock is read finer as the performance clock plus their difference,
  // whose largest value seen is the closest (Date.now() is cut down). The
  // difference may shrink a little (the two clocks' rates differ by parts
  // per million) and is taken anew when the wall clock is set.
  var wallAnchorMs = null;
  var wallAnchorPerfMs = 0;
  page.systemClockMs = function () {
    var perf = performance.now();
    var difference = Date.now() - perf;
    if (wallAnchorMs !== null) {
      var held = wallAnchorMs - (perf - wallAnchorPerfMs) * 1e-4;
      if (difference < held && difference > held - 1.5) difference = held;
    }
    wallAnchorMs = difference;
    wallAnchorPerfMs = perf;
    return difference + perf;
  };

  // The hub's correction, in milliseconds: stepped to, or slewed towards at
  // 0.5 ms a second so that no second is skipped or repeated.
  var slewMsPerSecond = 0.5;
  var correction = {fromMs: 0, targetMs: 0, sincePerfMs: 0};
  page.clockCorrectionMs = function () {
    var most = (performance.now() - correction.sincePerfMs) / 1000 * slewMsPerSecond;
    var gap = correction.targetMs - correction.fromMs;
    return correction.fromMs + Math.max(-most, Math.min(most, gap));
  };
  page.setClockCorrection = function (ms, step) {
    var from = step ? ms : page.clockCorrectionMs();
    correction = {fromMs: from, targetMs: ms, sincePerfMs: performance.now()};
  };
  // The time of day the program reads, in milliseconds since 1970.
  page.timeOfDayMs = function () { return page.systemClockMs() + page.clockCorrectionMs(); };

  // The output's clock in seconds, for whoever checks that it runs.
  page.audioClock = function () { return audio ? audio.context.currentTime : 0; };

  // The output's clock in seconds, for whoever checks that it runs.
  page.audioClock = function () { return audio ? audio.context.currentTime : 0; };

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
    return frame + (0.025 + audio.output.leadSeconds) * rate;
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
    audio.output.post([[atFrame, divisor]]);
    logEntry(page.speakerLog, [atFrame, divisor, askedMs]);
    if (divisor === 0) restWhenSilent();
  };

  // --- Gestures, full screen, the screen kept awake -------------------------
  // A click, a tap's pointerup or a key carries the user's activation, which
  // sound and full screen need (a touch's pointerdown does not). Every one
  // resumes the sound; the first one also goes full screen.
  function gesture() {
    if (page.exitCode !== null) return;
    startAudio();
    keepAwake();
    if (!gestured) {
      gestured = true;
      enterFullScreen();
    }
  }

  function enterFullScreen() {
    var root = document.documentElement;
    if (!document.fullscreenElement && root.requestFullscreen) {
      root.requestFullscreen().catch(function () {});
    }
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(function () {});
    } else {
      enterFullScreen();
    }
  }

  // In full screen the browser takes Esc for itself unless the page locks it
  // (Keyboard Lock, Chromium): then Esc ends the program there as anywhere.
  document.addEventListener("fullscreenchange", function () {
    var keyboard = navigator.keyboard;
    if (!keyboard || !keyboard.lock) return;
    if (document.fullscreenElement) {
      keyboard.lock(["Escape"]).then(function () { page.escapeKept = true; })
          .catch(function () { page.escapeKept = false; });
    } else {
      keyboard.unlock();
      page.escapeKept = false;
    }
  });

  // The Wake Lock API where the page has it (a secure context), asked for
  // again whenever the page is shown; elsewhere, or where it is refused, a
  // muted, looping video, which browsers keep the screen on for.
  var awakeVideoData = "data:video/webm;base64,GkXfo59ChoEBQveBAULygQRC84EIQoKEd2VibUKHgQJChYECGFOAZwEAAAAAAAH+EU2bdLpNu4tTq4QVSalmU6yBoU27i1OrhBZUrmtTrIHYTbuMU6uEElTDZ1OsggEeTbuMU6uEHFO7a1OsggHo7AEAAAAAAABZAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAVSalmsirXsYMPQkBNgI1MYXZmNTkuMjcuMTAwV0GNTGF2ZjU5LjI3LjEwMESJiECfQAAAAAAAFlSua8GuAQAAAAAAADjXgQFzxYgwq1eDZ28wQJyBACK1nIN1bmSIgQCGhVZfVlA4g4EBI+ODhDuaygDgibCBELqBEJqBAhJUw2f9c3OgY8CAZ8iaRaOHRU5DT0RFUkSHjUxhdmY1OS4yNy4xMDBzc9djwItjxYgwq1eDZ28wQGfIoUWjh0VOQ09ERVJEh5RMYXZjNTkuMzcuMTAwIGxpYnZweGfIokWjiERVUkFUSU9ORIeUMDA6MDA6MDIuMDAwMDAwMDAwAAAfQ7Z1w+eBAKOjgQAAgBACAJ0BKhAAEAAARwiFhYiZhIgCAgAMDWAA/v+rUICjmYED6ACxAQABEBAAGAAwP/QMAAAA/v+rUIAcU7trkbuPs4EAt4r3gQHxggGg8IED";

  function keepAwake() {
    if (page.exitCode !== null || document.visibilityState !== "visible") return;
    if (navigator.wakeLock && page.wakeKind !== "video") {
      if (wakeLock || wakeRequest) return;
      wakeRequest = navigator.wakeLock.request("screen").then(function (lock) {
        wakeRequest = null;
        wakeLock = lock;
        page.wakeKind = "Wake Lock";
        lock.addEventListener("release", function () {
          wakeLock = null;
          if (page.wakeKind === "Wake Lock") page.wakeKind = "";
        });
        if (page.exitCode !== null) lock.release();
      }, function (error) {
        wakeRequest = null;
        console.info("MIRANOX: no wake lock (" + error.message + "), keeping awake with a video");
        playAwakeVideo();
      });
      return;
    }
    playAwakeVideo();
  }

  function playAwakeVideo() {
    if (!wakeVideo) {
      wakeVideo = document.createElement("video");
      wakeVideo.muted = true;
      wakeVideo.loop = true;
      wakeVideo.setAttribute("muted", "");
      wakeVideo.setAttribute("playsinline", "");
      wakeVideo.className = "awake";
      wakeVideo.src = awakeVideoData;
      document.body.appendChild(wakeVideo);
    }
    page.wakeKind = "video";
    if (wakeVideo.paused) wakeVideo.play().catch(function () {});
  }

  page.awake = function () {
    if (page.wakeKind === "Wake Lock") return wakeLock !== null && !wakeLock.released;
    return page.wakeKind === "video" && wakeVideo !== null && !wakeVideo.paused;
  };

  document.addEventListener("visibilitychange", function () {
    if (document.visibilityState === "visible") keepAwake();
  });

  // --- Keys --------------------------------------------------------------
  // The program's answer for a key, at once: its export is called directly,
  // not through ccall, which under Asyncify hands back a Promise whenever the
  // program is asleep in a wait (always, between its steps). 0: not a key of
  // the program, 1: a keystroke, 2: Ctrl+Break, 3: the full-screen key.
  var encoder = new TextEncoder();
  function keyAction(event) {
    if (!program) return 0;
    var bytes = encoder.encode(event.key);
    var top = program.stackSave();
    try {
      var text = program.stackAlloc(bytes.length + 1);
      program.HEAPU8.set(bytes, text);
      program.HEAPU8[text + bytes.length] = 0;
      return program._mx_web_key_down(text, event.ctrlKey ? 1 : 0, event.altKey ? 1 : 0);
    } finally {
      program.stackRestore(top);
    }
  }

  window.addEventListener("keydown", function (event) {
    if (page.exitCode !== null) return;
    gesture();
    var action = keyAction(event);
    if (action === 0) return;
    if (action === 3) {
      event.preventDefault();
      toggleFullScreen();
      return;
    }
    // Ctrl with a letter types a control character, and stays the
    // browser's own shortcut too (Ctrl+L, Ctrl+T).
    if (!event.ctrlKey || action === 2) event.preventDefault();
    logEntry(page.keyLog, [performance.now(), event.key]);
    wakeForInput();
  });
  window.addEventListener("pointerup", gesture);
  window.addEventListener("click", gesture);

  // --- A hub's screen ----------------------------------------------------
  // A key from a hub, as the program's keyboard buffer holds it.
  page.onKeyRead = null;  // set by the hub client: called with every character read
  page.typeKey = function (character, scanCode, isBreak) {
    if (page.exitCode !== null || !program) return;
    program._mx_web_type_key(character, scanCode, isBreak ? 1 : 0);
    wakeForInput();
  };
  // The program's state record, or null while it does not run.
  page.stateRecord = function () {
    return program ? program.UTF8ToString(program._mx_web_state_record()) : null;
  };

  window.addEventListener("pointerup", gesture);
  window.addEventListener("click", gesture);

  // --- The program's run -------------------------------------------------
  function showMessage(text) {
    hint.hidden = true;
    screen.hidden = true;
    var message = document.getElementById("message");
    message.textContent = text;
    message.hidden = false;
    console.error("MIRANOX: " + text);
  }

  page.ended = function (exitCode) {
    page.exitCode = exitCode;
    program = null;
    if (wakeLock) wakeLock.release();
    if (wakeVideo) wakeVideo.pause();
    page.wakeKind = "";
    hint.hidden = true;
    endPage.hidden = false;
    if (document.fullscreenElement) document.exitFullscreen().catch(function () {});
  };

  // A fresh run of the program in the same page, so that the click that
  // asks for it also takes the page back to full screen.
  document.getElementById("restart").addEventListener("click", function (event) {
    event.stopPropagation();
    endPage.hidden = true;
    page.exitCode = null;
    page.presents = 0;
    enterFullScreen();
    startAudio();
    page.start();
  });

  page.start = function () {
    if (typeof WebAssembly !== "object" || typeof WebAssembly.instantiate !== "function") {
      showMessage("This browser cannot run the card: it has no WebAssembly.");
      return;
    }
    if (fromFileWithoutAssets) return;
    var instance = {
      arguments: page.argumentsFromAddress(location.search),
      preRun: [function () {
        page.startDateMs = Date.now();
        page.startPerfMs = performance.now();
      }],
      onRuntimeInitialized: function () {
        program = instance;
        if (new URLSearchParams(location.search).get("ident") === "1") page.setIdent(true);
      },
      onAbort: function (what) { showMessage("The card could not start: " + what); },
      print: function (text) { console.log(text); },
      printErr: function (text) { console.warn(text); },
    };
    if (typeof createMiranox !== "function") {
      showMessage("The card could not start: its program (miranox.js) did not load.");
      return;
    }
    if (assets) instance.wasmBinary = page.bytesOf(assets.wasm);
    createMiranox(instance);
  };

  // index.html loads its wasm and worklet, which a page from a file may not
  // fetch: the self-contained page beside it has everything inlined.
  var fromFileWithoutAssets = !assets && location.protocol === "file:";
  if (fromFileWithoutAssets) {
    location.replace("miranox.html" + location.search + location.hash);
  } else {
    // Sound that plays without a gesture needs no hint; the screen is kept
    // awake from the start.
    startAudio();
    keepAwake();
  }
  return page;
})();

if (document.readyState === "loading") {
  document.addEventListener("DOMContentLoaded", miranoxPage.start);
} else {
  miranoxPage.start();
}
