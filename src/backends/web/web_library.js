// The page's side of the web backend: canvas, waits, local time and speaker for the program.
mergeInto(LibraryManager.library, {
  mx_web_open_screen: function () {
    return miranoxPage.openScreen() ? 1 : 0;
  },
  mx_web_close_screen: function () {
    miranoxPage.closeScreen();
  },
  mx_web_present: function (pixels, colours, x1, y1, x2, y2) {
    miranoxPage.present(HEAPU8, pixels, HEAPU32.subarray(colours >> 2, (colours >> 2) + 16),
                        x1, y1, x2, y2);
  },
  mx_web_screen_size: function (size) {
    var fit = miranoxPage.screenFit();
    HEAP32[size >> 2] = fit.width;
    HEAP32[(size >> 2) + 1] = fit.height;
  },
  mx_web_present_ident: function (mask, x, y, w, h) {
    miranoxPage.presentIdent(HEAPU8, mask, x, y, w, h);
  },
  mx_web_clear_ident: function () {
    miranoxPage.clearIdent();
  },
  mx_web_micros_of_day: function () {
    // The Date's clock, as the card's own clock reads it.
    var now = new Date();
    var ms = ((now.getHours() * 60 + now.getMinutes()) * 60 + now.getSeconds()) * 1000 +
             now.getMilliseconds();
    return ms * 1000;
  },
  mx_web_hub_joined: function () {
    return window.miranoxHub && window.miranoxHub.joined() ? 1 : 0;
  },
  mx_web_hub_clock: function (values) {
    var hub = window.miranoxHub;
    var clock = hub && hub.clock ? hub.clock() : null;
    HEAPF64[(values >> 3) + 0] = clock && clock.synced ? 1 : 0;
    HEAPF64[(values >> 3) + 1] = clock && clock.stale ? 1 : 0;
    HEAPF64[(values >> 3) + 2] = clock ? clock.offsetMs : 0;
    HEAPF64[(values >> 3) + 3] = clock ? clock.errorMs : 0;
  },
  mx_web_wait: function (ms, wakeOnInput) {
    Asyncify.handleSleep(function (wakeUp) {
      miranoxPage.wait(ms, wakeOnInput !== 0, wakeUp);
    });
  },
  mx_web_local_time: function (fields) {
    // The hub's time when the page is a hub's screen, in the page's own zone.
    var ms = miranoxPage.timeOfDayMs();
    var whole = Math.floor(ms);
    var now = new Date(whole);
    var intoSecond = ms - Math.floor(ms / 1000) * 1000;
    var values = [now.getFullYear(), now.getMonth() + 1, now.getDate(), now.getDay(),
                  now.getHours(), now.getMinutes(), now.getSeconds(),
                  Math.min(99, Math.floor(intoSecond / 10))];
    for (var i = 0; i < 8; ++i) HEAP32[(fields >> 2) + i] = values[i];
  },
  mx_web_to_next_second: function () {
    var ms = miranoxPage.timeOfDayMs();
    return 1000 - (ms - Math.floor(ms / 1000) * 1000);
  },
  mx_web_audio_rate: function () {
    return miranoxPage.audioRate();
  },
  mx_web_audio_frame: function (nowMs) {
    return miranoxPage.audioFrame(nowMs);
  },
  mx_web_speaker: function (divisor, atFrame) {
    miranoxPage.speaker(divisor, atFrame);
  },
  mx_web_key_read: function (code) {
    if (miranoxPage.onKeyRead) miranoxPage.onKeyRead(code);
  },
  mx_web_ended: function (exitCode) {
    miranoxPage.ended(exitCode);
  },
});
