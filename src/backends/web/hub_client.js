// The page as a hub's screen: joins the hub that served it, tells its state and keys, takes the hub's keys.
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
      // The hub away: the card runs on, and the page joins again later.
      setTimeout(connect, backOffMs);
      backOffMs = Math.min(backOffMs * 2, 8000);
    };
  }

  page.onKeyRead = function (code) { send({type: "key", code: code}); };
  setInterval(function () { if (joined) tellState(false); }, 200);
  connect();
})();
