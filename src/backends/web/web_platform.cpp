// The web backend: the card on the page's canvas, keys from the page, the speaker through WebAudio.
#include "web/web_platform.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "gfx/frame_layout.h"
#include "gfx/framebuffer.h"
#include "gfx/ident_drawing.h"
#include "pacing/real_time_pacing.h"
#include "web/web_bridge.h"
#include "web/web_keys.h"

namespace {

// The page is shown at most this often; the browser composites it at the
// display's own rate.
constexpr int64_t kPresentIntervalMicros = 1000000 / 60;
// A change that follows another while the speaker sounds keeps its spacing
// to it, to the sample, as long as that lands no more than this much later
// than the audio clock puts it, and no earlier than the output can still take.
constexpr double kChainLateMs = 60.0;
constexpr double kChainEarlyMs = 10.0;
// A speaker change right after a delay or a timed wait belongs to its end:
// the browser's timer that ended it may have fired this much later.
constexpr int64_t kLateWakeMicros = 5000;
// How late a poll's timer may have woken the program and still have the
// speaker changes that follow put back by as much.
constexpr int64_t kMaxPollLateMicros = 8000;

// The ident's switch (?ident=1, a hub), read at each present.
bool identWanted = false;
std::string identName = "miranox";

// The browser's timers fire a millisecond or two after their time: the
// last of the way to the clock's next second is yielded through instead.
constexpr int64_t kYieldedTailMicros = 2500;
constexpr int kYieldsWithoutTime = 64;

int64_t nowMicros() { return static_cast<int64_t>(std::floor(emscripten_get_now() * 1000.0)); }

// The browser's events wake its waits: no wait needs a time limit.
class WebPlatform : public Platform, RealTimePacing {
 public:
  WebPlatform() : RealTimePacing(kPresentIntervalMicros, kForever) {}
  bool openScreen() override;
  void closeScreen() override {
    mx_web_close_screen();
    screenOpen_ = false;
  }
  int64_t monotonicMicros() override { return nowMicros(); }
  void sleepUntil(int64_t deadlineMicros) override { pacedSleepUntil(deadlineMicros); }
  void idle() override { pacedIdle(); }
  void showProgress() override;
  void waitForInput() override { pacedWaitForInput(); }
  LocalDateTime localDateTime() override;
  void setSpeaker(unsigned divisor, unsigned requestedHz) override;
  void noteKeyRead(uint8_t code) override { mx_web_key_read(code); }

 private:
  // The pacing's primitives.
  int64_t now() override { return nowMicros(); }
  bool presentPending() const override;
  void present() override;
  void waitUntil(int64_t now, int64_t until, bool wakeOnInput) override;
  int64_t microsToNextSecond() override {
    return static_cast<int64_t>(mx_web_to_next_second() * 1000.0);
  }
  void sleepToSecond(int64_t now, int64_t until) override;
  void sleepEnded(int64_t deadlineMicros) override { endedDeadline_ = deadlineMicros; }
  void idleWaited(int64_t wakeMicros) override;
  void inputWaited() override { pollLateMicros_ = 0; }

  // Draws the ident of this present beside the card, at the screen
  // canvas's size (rebuilt when it changes).
  void presentIdent();

  bool screenOpen_ = false;
  std::optional<IdentPicture> ident_;
  IdentText identText_;
  int64_t identFrames_ = 0;
  bool identDrawn_ = false;
  std::array<uint32_t, 16> colours_{};
  uint64_t shownPaletteGeneration_ = ~0ull;
  // The end of the delay or timed wait that ended last, -1 after a wait that
  // a key ended.
  int64_t endedDeadline_ = -1;
  // How late the browser's timer woke the last poll that ran its time (no key
  // since): the delays that follow it start that much late, and the speaker
  // changes they time are put back by as much, so the time signal's ticks
  // keep their second to the sample whatever the timer's jitter.
  int64_t pollLateMicros_ = 0;
  // The last speaker change: its frame, when it was asked for, and whether
  // the speaker sounds after it.
  double lastChangeFrame_ = -1;
  int64_t lastChangeMicros_ = 0;
  bool sounding_ = false;
};

bool WebPlatform::openScreen() {
  if (!mx_web_open_screen()) return false;
  screenOpen_ = true;
  shownPaletteGeneration_ = ~0ull;
  present();
  presentedAt(nowMicros());
  return true;
}

bool WebPlatform::presentPending() const {
  const Framebuffer& fb = framebuffer();
  // The ident's frame number changes with every present; turned off, the
  // margins go black again.
  return screenOpen_ && (!fb.dirty.empty() || fb.paletteGeneration != shownPaletteGeneration_ ||
                         identWanted || identDrawn_);
}

void WebPlatform::presentIdent() {
  std::array<int, 2> size{};
  mx_web_screen_size(size.data());
  const FrameLayout layout = fitLayout(size[0], size[1]);
  if (!ident_ || ident_->layout().frameWidth != layout.frameWidth ||
      ident_->layout().frameHeight != layout.frameHeight) {
    ident_.emplace(layout);
  }
  if (!ident_->shown()) return;
  identText_.name = identName;
  double clock[4] = {};
  mx_web_hub_clock(clock);
  identText_.hub =
      hubIdentLine(mx_web_hub_joined() != 0, clock[0] != 0, clock[1] != 0, clock[2], clock[3]);
  identText_.framesPerSecond = 1e6 / static_cast<double>(presentIntervalMicros());
  const auto micros = static_cast<int64_t>(mx_web_micros_of_day());
  ident_->draw(identText_, identFrameAt(identFrames_++, micros, identText_.framesPerSecond));
  for (int side = 0; side < 2; ++side) {
    const IdentBox& box = ident_->box(side);
    mx_web_present_ident(ident_->row(side, 0), box.x, box.y, box.width, box.height);
  }
  identDrawn_ = true;
}

void WebPlatform::present() {
  const Framebuffer& fb = framebuffer();
  DirtyRect rect = takeDirtyRect();
  if (fb.paletteGeneration != shownPaletteGeneration_) {
    // RGBA in memory order, opaque.
    for (int c = 0; c < 16; ++c) {
      Rgb6 rgb = fb.entries[kColourEntry[c]];
      colours_[c] = 0xFF000000u | static_cast<uint32_t>(level8(rgb.b)) << 16 |
                    static_cast<uint32_t>(level8(rgb.g)) << 8 | level8(rgb.r);
    }
    shownPaletteGeneration_ = fb.paletteGeneration;
    rect = {0, 0, kScreenWidth - 1, kScreenHeight - 1};
  }
  if (!rect.empty()) {
    mx_web_present(fb.pixels.data(), colours_.data(), rect.x1, rect.y1, rect.x2, rect.y2);
  }
  if (identWanted) {
    presentIdent();
  } else if (identDrawn_) {
    identDrawn_ = false;
    mx_web_clear_ident();
  }
}

void WebPlatform::waitUntil(int64_t now, int64_t until, bool wakeOnInput) {
  if (until >= kForever) {
    // Until a key arrives.
    endedDeadline_ = -1;
    mx_web_wait(-1, wakeOnInput);
    return;
  }
  // Whole milliseconds up: the browser's timers fire no earlier than asked.
  mx_web_wait(std::max<double>(1.0, std::ceil((until - now) / 1000.0)), wakeOnInput);
  // A wait that ran its time (not ended by a key) ended at `until`; the
  // time signal's tick after the wait for the next second belongs there.
  endedDeadline_ = nowMicros() >= until ? until : -1;
}

void WebPlatform::sleepToSecond(int64_t now, int64_t until) {
  if (until - now > kYieldedTailMicros) waitUntil(now, until - kYieldedTailMicros, false);
  // Each yield lets the page's events run: a few dozen, once a second. A
  // clock that does not move while the page yields (DevTools' virtual time
  // moves only when the page is idle) is waited for on a timer instead.
  int64_t seen = nowMicros();
  for (int still = 0; seen < until && still < kYieldsWithoutTime; ++still) {
    mx_web_wait(0, false);
    const int64_t time = nowMicros();
    if (time != seen) still = -1;
    seen = time;
  }
  if (seen < until) waitUntil(seen, until, false);
  endedDeadline_ = until;
}

void WebPlatform::idleWaited(int64_t wakeMicros) {
  pollLateMicros_ =
      endedDeadline_ >= 0 ? std::min(nowMicros() - wakeMicros, kMaxPollLateMicros) : 0;
}

void WebPlatform::showProgress() {
  // A delay of 0 ms: show what was drawn when it is due, and let the
  // browser paint it.
  if (pacedShowProgress()) mx_web_wait(0, false);
}

LocalDateTime WebPlatform::localDateTime() {
  std::array<int, 8> f{};
  mx_web_local_time(f.data());
  LocalDateTime t;
  t.year = f[0];
  t.month = f[1];
  t.day = f[2];
  t.dayOfWeek = f[3];
  t.hour = f[4];
  t.minute = f[5];
  t.second = f[6];
  t.hundredths = f[7];
  return t;
}

void WebPlatform::setSpeaker(unsigned divisor, unsigned /*requestedHz*/) {
  int64_t now = nowMicros();
  if (endedDeadline_ >= 0 && now - endedDeadline_ < kLateWakeMicros) now = endedDeadline_;
  now -= pollLateMicros_;
  const double rate = mx_web_audio_rate();
  if (rate <= 0) {
    // No sound yet: the speaker's state is taken up when it starts.
    mx_web_speaker(divisor, -1);
    lastChangeFrame_ = -1;
    sounding_ = false;
    return;
  }
  double at = std::round(mx_web_audio_frame(now / 1000.0));
  if (sounding_ && lastChangeFrame_ >= 0) {
    // Keeps the spacing the program gave the two changes, so a tone lasts
    // as long as it was held, whatever the jitter of the page's timers.
    double chained = lastChangeFrame_ + std::round((now - lastChangeMicros_) * rate / 1e6);
    if (chained >= at - kChainEarlyMs * rate / 1000 && chained <= at + kChainLateMs * rate / 1000) {
      at = chained;
    }
  }
  at = std::max(at, lastChangeFrame_);
  mx_web_speaker(divisor, at);
  lastChangeFrame_ = at;
  lastChangeMicros_ = now;
  sounding_ = divisor != 0;
}

}  // namespace

std::unique_ptr<Platform> createWebPlatform() { return std::make_unique<WebPlatform>(); }

// Called by the page when its screen's size in device pixels changes: how
// many of them each card pixel takes, 0 when the card does not fit whole.
extern "C" EMSCRIPTEN_KEEPALIVE int mx_web_fit_scale(int width, int height) {
  return wholeScaleThatFits(width, height);
}

// Called by the page with ?ident=1 and by its hub client: the ident beside
// the card on (1) or off (0) from the next present on.
extern "C" EMSCRIPTEN_KEEPALIVE void mx_web_set_ident(int on) { identWanted = on != 0; }

// Called by the page before mx_web_set_ident when it is a hub's screen: the
// name the ident shows (UTF-8).
extern "C" EMSCRIPTEN_KEEPALIVE void mx_web_set_ident_name(const char* name) {
  identName = name != nullptr ? name : "";
}

// Called by the page for every key-down event: 0 when the program takes no
// such key (the browser then keeps it), 1 for a keystroke, 2 for Ctrl+Break,
// 3 for the full-screen key.
extern "C" EMSCRIPTEN_KEEPALIVE int mx_web_key_down(const char* key, int ctrl, int alt) {
  WebKeyDown down = translateWebKey(key, ctrl != 0, alt != 0);
  switch (down.action) {
    case WebKeyAction::Keystroke:
      pushKeystroke(down.key);
      return 1;
    case WebKeyAction::Break:
      pushBreak();
      return 2;
    case WebKeyAction::ToggleFullScreen:
      return 3;
    case WebKeyAction::None:
      break;
  }
  return 0;
}

// Called by the page's hub client with a key the hub typed: a keystroke
// (character, or 0 and the scan code) or, with isBreak, Ctrl+Break.
extern "C" EMSCRIPTEN_KEEPALIVE void mx_web_type_key(int character, int scanCode, int isBreak) {
  if (isBreak != 0) {
    pushBreak();
  } else {
    pushKeystroke(Keystroke{static_cast<uint8_t>(character), static_cast<uint8_t>(scanCode)});
  }
}
