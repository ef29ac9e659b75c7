// The window backend: presents the framebuffer in an SDL2 window, takes keys, tells the time.
#include "sdl/sdl_platform.h"

#include <SDL.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>

#include "gfx/frame_layout.h"
#include "gfx/graphics.h"
#include "gfx/ident_drawing.h"
#include "machine/machine_clock.h"
#include "pacing/real_time_pacing.h"
#include "sdl/library_function.h"
#include "sdl/sdl_keys.h"
#include "sdl/sdl_speaker.h"
#include "sdl/sdl_trace.h"
#include "sdl/sdl_x11.h"

namespace {

// Longest sleep between two looks at the event queue and the signal flag.
constexpr int64_t kLongestWaitMicros = 50000;
constexpr int kFallbackRefreshHz = 60;
// A present never holds off the end of a delay by more than this.
constexpr int64_t kLongestPresentGuardMicros = 3000;
// Room left for the window's frame when a window is sized to fit the display.
constexpr int kDecorationPx = 64;

volatile sig_atomic_t pendingSignal = 0;

// The ident's switch: set by the options or a hub, read at each present.
std::atomic<bool> identWanted{false};

// The local time of day in microseconds since midnight, from the real-time
// clock (the date's own clock has only hundredths).
int64_t localMicrosOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  const int64_t seconds = (local.tm_hour * 60 + local.tm_min) * 60 + std::min(local.tm_sec, 59);
  return seconds * 1'000'000 + now.tv_nsec / 1000;
}

// A wake from another thread reaches into SDL's video device (its wake-up
// message to the waiting window), which the video's start and end create
// and free: the two never overlap, and a wake while the video is shut does
// nothing (no wait for events is under way then).
std::mutex videoLifetime;
bool videoAwake = false;  // guarded by videoLifetime

// The signals that end the program cleanly: an interrupt, a termination and
// a hang-up (the terminal it was started from closed).
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The first SIGINT, SIGTERM or SIGHUP (a closed terminal) asks for the
// program's own shutdown, which
// talks to the X server; a second one ends the process at once, with the
// first one's status, also while an X server that does not answer holds it.
void noteSignal(int signalNumber) {
  if (pendingSignal != 0) _exit(128 + pendingSignal);
  pendingSignal = signalNumber;
}

int64_t monotonicNow() { return systemMonotonicNanos() / 1000; }

void sleepUntilMonotonic(int64_t micros) {
  timespec at;
  at.tv_sec = static_cast<time_t>(micros / 1000000);
  at.tv_nsec = static_cast<long>((micros % 1000000) * 1000);
  // A signal ends the sleep early; the caller looks at the flag and goes on.
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
}

// SDL falls back to drivers that show nothing (offscreen, dummy) when no
// display can be reached. The card then counts as not shown, unless the user
// named that driver in SDL_VIDEODRIVER.
bool showsOnAScreen() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  const std::string_view current(driver);
  if (current != "offscreen" && current != "dummy") return true;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  return asked != nullptr && std::string_view(asked).find(current) != std::string_view::npos;
}

class SdlPlatform : public Platform, RealTimePacing {
 public:
  explicit SdlPlatform(const WindowOptions& options);
  ~SdlPlatform() override;

  bool openScreen() override;
  void closeScreen() override;
  int64_t monotonicMicros() override { return monotonicNow(); }
  void sleepUntil(int64_t deadlineMicros) override;
  void idle() override { pacedIdle(); }
  void showProgress() override { pacedShowProgress(); }
  void waitForInput() override { pacedWaitForInput(); }
  LocalDateTime localDateTime() override;
  void setSpeaker(unsigned divisor, unsigned requestedHz) override;
  void noteKeyRead(uint8_t code) override;

 private:
  // Turns a caught stop signal into a quit request.
  void noteSignals();
  // A window destroyed by another client ends the program as a closed one
  // does; nothing is presented to it any more.
  void noteWindowDestroyed();
  // Asks SDL for new events and handles them; takeEvents handles only those
  // SDL already has.
  void pumpEvents();
  void takeEvents();
  void handleEvent(const SDL_Event& event);
  void toggleFullScreen();
  // Full-screen through the window manager, or without one a borderless
  // window over the whole display.
  void enterFullScreen();
  void leaveFullScreen();
  int windowedScale() const;
  // The pacing's primitives. Something drawn or a palette change is pending
  // while the window is there to show it.
  int64_t now() override { return monotonicNow(); }
  bool presentPending() const override;
  void present() override;
  void waitUntil(int64_t now, int64_t until, bool wakeOnInput) override;
  int64_t microsToNextSecond() override;
  // How close to a deadline a present may still start: twice what presents
  // cost of late, and a margin.
  int64_t presentGuardMicros() const override;
  bool quitting() const override { return quitRequested_; }
  void beforeSleepStep() override { pumpEvents(); }
  void beforePoll() override { noteSignals(); }
  void sleepEnded(int64_t deadlineMicros) override;
  bool prepareSurface();
  // Shows the changed rectangle (and the ident's margins, or the whole
  // window) on the window, through the shadow surface when there is one.
  void updateWindow(bool wholeWindow, const SDL_Rect* changed, bool ident);
  void waitForEvent(int64_t now, int64_t until);
  // The ident is asked for and the window has room for it.
  bool identShowing() const { return identWanted.load() && ident_.has_value() && ident_->shown(); }
  // Draws the ident of this present into the target's margins.
  void drawIdent();

  WindowOptions options_;
  std::unique_ptr<SdlSpeaker> speaker_;
  struct sigaction oldStop_[std::size(kStopSignals)]{};
  bool videoOpen_ = false;
  SDL_Window* window_ = nullptr;
  bool fullScreen_ = true;
  bool windowManager_ = true;
  bool quitRequested_ = false;
  bool windowGone_ = false;

  // Where the picture sits on the window's pixels.
  SDL_Surface* target_ = nullptr;  // the window surface, or shadow_ when it is not 32-bit
  SDL_Surface* shadow_ = nullptr;
  bool surfaceStale_ = true;
  int scale_ = 1;
  int originX_ = 0;
  int originY_ = 0;
  DirtyRect visible_{0, 0, kScreenWidth - 1,
                     kScreenHeight - 1};  // picture pixels the window has room for
  std::array<Uint32, 16> shownColour_{};
  uint64_t shownPaletteGeneration_ = ~0ull;
  // The ident at the window's size, what it says, the frames it has shown,
  // and whether the margins hold it now.
  std::optional<IdentPicture> ident_;
  IdentText identText_;
  int64_t identFrames_ = 0;
  bool identDrawn_ = false;
  // What idle() saw last: the drawing's generation, and whether a delay
  // has slept since.
  int64_t presentMicros_ = 500;
};

namespace {

// SDL tries each of its video drivers in turn; without a display the
// Wayland client library prints its own reason on standard error ("error:
// XDG_RUNTIME_DIR is invalid or not set in the environment.") before the
// program's message. While the video opens, its log hook drops what it
// says; then it prints to standard error again, as it does by default. The
// hook is reached in the libwayland-client that SDL loads; without it this
// does nothing.
class QuietWaylandWhileOpening {
 public:
  QuietWaylandWhileOpening() {
    if (setHandler_.get() != nullptr) setHandler_.get()(&ignore);
  }
  ~QuietWaylandWhileOpening() {
    if (setHandler_.get() != nullptr) setHandler_.get()(&printToStandardError);
  }
  QuietWaylandWhileOpening(const QuietWaylandWhileOpening&) = delete;
  QuietWaylandWhileOpening& operator=(const QuietWaylandWhileOpening&) = delete;

 private:
  // wl_log_func_t and wl_log_set_handler_client of <wayland-client-core.h>.
  using Handler = void (*)(const char* format, va_list args);
  using SetHandler = void (*)(Handler);
  static void ignore(const char*, va_list) {}
  static void printToStandardError(const char* format, va_list args) {
    std::vfprintf(stderr, format, args);
  }

  LibraryFunction<SetHandler> setHandler_{"libwayland-client.so.0", "wl_log_set_handler_client"};
};

}  // namespace

SdlPlatform::SdlPlatform(const WindowOptions& options)
    : RealTimePacing(1000000 / kFallbackRefreshHz, kLongestWaitMicros), options_(options) {
  identWanted = options.ident;
  identText_.name = options.identName;
  // SDL would turn SIGINT and SIGTERM into a window close; they end the
  // program with their own exit codes instead.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  struct sigaction action {};
  action.sa_handler = noteSignal;
  // One handler at a time: a second signal waits until the first is noted.
  sigemptyset(&action.sa_mask);
  for (const int signalNumber : kStopSignals) sigaddset(&action.sa_mask, signalNumber);
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    sigaction(kStopSignals[i], &action, &oldStop_[i]);
  speaker_ = std::make_unique<SdlSpeaker>();
}

SdlPlatform::~SdlPlatform() {
  closeScreen();
  speaker_.reset();
  SDL_Quit();
  for (std::size_t i = 0; i < std::size(kStopSignals); ++i)
    sigaction(kStopSignals[i], &oldStop_[i], nullptr);
}

bool SdlPlatform::openScreen() {
  // Present through the window's own surface: without a GPU the default
  // texture path runs a software OpenGL at a hundred times the cost.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "0");
  // Before SDL opens its connections, so that the filter covers them all.
  filterWindowErrors();
  {
    QuietWaylandWhileOpening quiet;
    std::lock_guard<std::mutex> lock(videoLifetime);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    videoAwake = true;
  }
  videoOpen_ = true;
  if (!showsOnAScreen()) {
    closeScreen();
    return false;
  }
  fullScreen_ = options_.fullScreen;
  int scale = windowedScale();
  // Created hidden, so that full-screen is set up before the window maps.
  Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN;
  window_ = SDL_CreateWindow("MIRANOX", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             kScreenWidth * scale, kScreenHeight * scale, flags);
  if (window_ == nullptr) {
    closeScreen();
    return false;
  }
  windowGone_ = false;
  watchForDestruction(window_);
  windowManager_ = windowManagerPresent(window_);
  if (fullScreen_) enterFullScreen();
  SDL_ShowWindow(window_);
  SDL_RaiseWindow(window_);
  SDL_ShowCursor(SDL_DISABLE);
  SDL_DisableScreenSaver();
  SDL_DisplayMode mode;
  if (SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) {
    setPresentInterval(1000000 / mode.refresh_rate);
  }
  surfaceStale_ = true;
  pumpEvents();
  present();
  presentedAt(monotonicNow());
  return true;
}

void SdlPlatform::closeScreen() {
  if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
  shadow_ = nullptr;
  target_ = nullptr;
  if (window_ != nullptr) {
    endWatchBeforeDestroying(window_);
    SDL_DestroyWindow(window_);
  }
  window_ = nullptr;
  if (videoOpen_) {
    std::lock_guard<std::mutex> lock(videoLifetime);
    videoAwake = false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  videoOpen_ = false;
}

int SdlPlatform::windowedScale() const {
  SDL_Rect usable;
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
  return std::max(1, std::min(usable.w / kScreenWidth, (usable.h - kDecorationPx) / kScreenHeight));
}

void SdlPlatform::enterFullScreen() {
  if (windowManager_) {
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
  } else {
    SDL_Rect bounds;
    int display = std::max(0, SDL_GetWindowDisplayIndex(window_));
    if (SDL_GetDisplayBounds(display, &bounds) != 0) return;
    SDL_SetWindowBordered(window_, SDL_FALSE);
    SDL_SetWindowResizable(window_, SDL_FALSE);
    SDL_SetWindowPosition(window_, bounds.x, bounds.y);
    SDL_SetWindowSize(window_, bounds.w, bounds.h);
  }
  surfaceStale_ = true;
}

void SdlPlatform::leaveFullScreen() {
  if (windowManager_) {
    SDL_SetWindowFullscreen(window_, 0);
  } else {
    SDL_SetWindowBordered(window_, SDL_TRUE);
    SDL_SetWindowResizable(window_, SDL_TRUE);
  }
  int scale = windowedScale();
  SDL_SetWindowSize(window_, kScreenWidth * scale, kScreenHeight * scale);
  SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
  surfaceStale_ = true;
}

void SdlPlatform::toggleFullScreen() {
  fullScreen_ = !fullScreen_;
  if (fullScreen_) {
    enterFullScreen();
  } else {
    leaveFullScreen();
  }
}

void SdlPlatform::noteSignals() {
  if (pendingSignal != 0 && !quitRequested_) {
    // 128 + the signal's number, as a shell reports a program it ended.
    requestQuit(128 + pendingSignal);
    quitRequested_ = true;
  }
}

void SdlPlatform::noteWindowDestroyed() {
  if (windowGone_ || window_ == nullptr || !watchedWindowDestroyed()) return;
  windowGone_ = true;
  traceEvent(monotonicNow(), "\"windowDestroyed\":1");
  if (!quitRequested_) {
    requestQuit(0);
    quitRequested_ = true;
  }
}

void SdlPlatform::pumpEvents() {
  noteSignals();
  if (!videoOpen_) return;
  SDL_PumpEvents();
  takeEvents();
}

void SdlPlatform::takeEvents() {
  // Only what has been pumped: SDL_PollEvent would ask the X server again
  // for every event.
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0)
    handleEvent(event);
  noteWindowDestroyed();
}

void SdlPlatform::handleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      requestQuit(0);
      quitRequested_ = true;
      break;
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
        requestQuit(0);
        quitRequested_ = true;
      } else if (event.window.event == SDL_WINDOWEVENT_SHOWN ||
                 event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                 event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                 event.window.event == SDL_WINDOWEVENT_RESTORED ||
                 event.window.event == SDL_WINDOWEVENT_DISPLAY_CHANGED) {
        // The window's pixels are gone or resized: draw it all anew.
        surfaceStale_ = true;
      }
      break;
    case SDL_KEYDOWN: {
      KeyDown down = translateKeyDown(event.key.keysym);
      if (down.action == KeyAction::Keystroke) pushKeystroke(down.key);
      if (down.action == KeyAction::Break) pushBreak();
      if (down.action == KeyAction::ToggleFullScreen && !event.key.repeat) toggleFullScreen();
      break;
    }
    case SDL_TEXTINPUT:
      translateText(event.text.text, [](uint8_t c) { pushKeystroke({c, 0}); });
      break;
    default:
      break;
  }
}

bool SdlPlatform::presentPending() const {
  if (window_ == nullptr || windowGone_) return false;
  const Framebuffer& fb = framebuffer();
  // The ident's frame number changes with every present; turned off, the
  // margins go black again.
  return surfaceStale_ || !fb.dirty.empty() || fb.paletteGeneration != shownPaletteGeneration_ ||
         identShowing() || (identDrawn_ && !identWanted.load());
}

void SdlPlatform::drawIdent() {
  double offsetMs = 0;
  identText_.hub = options_.identHub ? options_.identHub(&offsetMs) : "no hub";
  identText_.framesPerSecond = 1e6 / static_cast<double>(presentIntervalMicros());
  const auto hubMicrosOfDay =
      localMicrosOfDay() + static_cast<int64_t>(std::llround(offsetMs * 1000));
  ident_->draw(identText_,
               identFrameAt(identFrames_++, hubMicrosOfDay, identText_.framesPerSecond));
  if (SDL_MUSTLOCK(target_)) SDL_LockSurface(target_);
  const Uint32 white = SDL_MapRGB(target_->format, 255, 255, 255);
  const Uint32 black = SDL_MapRGB(target_->format, 0, 0, 0);
  auto* base = static_cast<Uint8*>(target_->pixels);
  for (int side = 0; side < 2; ++side) {
    const IdentBox& box = ident_->box(side);
    for (int y = 0; y < box.height; ++y) {
      const uint8_t* from = ident_->row(side, y);
      auto* to = reinterpret_cast<Uint32*>(base + (box.y + y) * target_->pitch) + box.x;
      for (int x = 0; x < box.width; ++x) to[x] = from[x] != 0 ? white : black;
    }
  }
  if (SDL_MUSTLOCK(target_)) SDL_UnlockSurface(target_);
  identDrawn_ = true;
}

bool SdlPlatform::prepareSurface() {
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  if (surface == nullptr) return false;
  if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
  shadow_ = nullptr;
  target_ = surface;
  if (surface->format->BytesPerPixel != 4) {
    shadow_ =
        SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_XRGB8888);
    if (shadow_ == nullptr) return false;
    target_ = shadow_;
  }
  // The largest whole-number scale that fits the window's real pixels.
  const FrameLayout layout = fitLayout(surface->w, surface->h);
  ident_.emplace(layout);
  identDrawn_ = false;
  scale_ = layout.scale;
  originX_ = layout.originX;
  originY_ = layout.originY;
  // A window made smaller than the picture shows the middle of it.
  visible_.x1 = std::max(0, -originX_ / scale_);
  visible_.y1 = std::max(0, -originY_ / scale_);
  visible_.x2 = std::min(kScreenWidth - 1, (surface->w - originX_) / scale_ - 1);
  visible_.y2 = std::min(kScreenHeight - 1, (surface->h - originY_) / scale_ - 1);
  SDL_FillRect(target_, nullptr, SDL_MapRGB(target_->format, 0, 0, 0));
  shownPaletteGeneration_ = ~0ull;
  surfaceStale_ = false;
  return true;
}

void SdlPlatform::updateWindow(bool wholeWindow, const SDL_Rect* changed, bool ident) {
  std::array<SDL_Rect, 3> rects{};
  int count = 0;
  if (wholeWindow) {
    rects[count++] = {0, 0, target_->w, target_->h};
  } else {
    if (changed != nullptr) rects[count++] = *changed;
    for (int side = 0; ident && side < 2; ++side) {
      const IdentBox& box = ident_->box(side);
      rects[count++] = {box.x, box.y, box.width, box.height};
    }
  }
  if (shadow_ != nullptr) {
    for (int i = 0; i < count; ++i)
      SDL_BlitSurface(shadow_, &rects[i], SDL_GetWindowSurface(window_), &rects[i]);
  }
  if (wholeWindow) {
    SDL_UpdateWindowSurface(window_);
  } else if (count > 0) {
    SDL_UpdateWindowSurfaceRects(window_, rects.data(), count);
  }
}

void SdlPlatform::present() {
  const int64_t started = monotonicNow();
  // An ident turned off leaves the window to be drawn again on black.
  if (identDrawn_ && !identWanted.load()) surfaceStale_ = true;
  bool wholeWindow = surfaceStale_;
  if (wholeWindow && !prepareSurface()) return;
  // The ident's margins go out with whatever the card changed.
  const bool ident = identShowing();
  if (ident) drawIdent();
  const Framebuffer& fb = framebuffer();
  DirtyRect rect = takeDirtyRect();
  if (fb.paletteGeneration != shownPaletteGeneration_) {
    for (int c = 0; c < 16; ++c) {
      Rgb6 rgb = fb.entries[kColourEntry[c]];
      shownColour_[c] = SDL_MapRGB(target_->format, level8(rgb.r), level8(rgb.g), level8(rgb.b));
    }
    shownPaletteGeneration_ = fb.paletteGeneration;
    rect = {0, 0, kScreenWidth - 1, kScreenHeight - 1};
  }
  rect.x1 = std::max(rect.x1, visible_.x1);
  rect.y1 = std::max(rect.y1, visible_.y1);
  rect.x2 = std::min(rect.x2, visible_.x2);
  rect.y2 = std::min(rect.y2, visible_.y2);
  if (rect.empty()) {
    if (wholeWindow || ident) updateWindow(wholeWindow, nullptr, ident);
    return;
  }

  if (SDL_MUSTLOCK(target_)) SDL_LockSurface(target_);
  auto* base = static_cast<Uint8*>(target_->pixels);
  const int pitch = target_->pitch;
  const int rowPx = (rect.x2 - rect.x1 + 1) * scale_;
  for (int y = rect.y1; y <= rect.y2; ++y) {
    auto* row = reinterpret_cast<Uint32*>(base + (originY_ + y * scale_) * pitch) + originX_ +
                rect.x1 * scale_;
    const uint8_t* source = &fb.pixels[static_cast<std::size_t>(y) * kScreenWidth];
    Uint32* out = row;
    for (int x = rect.x1; x <= rect.x2; ++x) {
      Uint32 value = shownColour_[source[x] & 15];
      for (int k = 0; k < scale_; ++k) *out++ = value;
    }
    for (int k = 1; k < scale_; ++k) {
      std::memcpy(reinterpret_cast<Uint8*>(row) + k * pitch, row,
                  static_cast<std::size_t>(rowPx) * 4);
    }
  }
  if (SDL_MUSTLOCK(target_)) SDL_UnlockSurface(target_);

  SDL_Rect changed{originX_ + rect.x1 * scale_, originY_ + rect.y1 * scale_, rowPx,
                   (rect.y2 - rect.y1 + 1) * scale_};
  updateWindow(wholeWindow, &changed, ident);
  const int64_t finished = monotonicNow();
  // What a present costs, followed slowly; a sudden long one counts at once.
  presentMicros_ = std::max(finished - started, (presentMicros_ * 15 + (finished - started)) / 16);
  traceEvent(finished, "\"present\":[%d,%d,%d,%d],\"took\":%lld", rect.x1, rect.y1, rect.x2,
             rect.y2, static_cast<long long>(finished - started));
}

int64_t SdlPlatform::presentGuardMicros() const {
  return std::min<int64_t>(2 * presentMicros_ + 300, kLongestPresentGuardMicros);
}

void SdlPlatform::sleepUntil(int64_t deadlineMicros) {
  traceEvent(monotonicNow(), "\"sleep\":%lld", static_cast<long long>(deadlineMicros));
  pacedSleepUntil(deadlineMicros);
}

void SdlPlatform::sleepEnded(int64_t deadlineMicros) {
  traceEvent(monotonicNow(), "\"woke\":%lld", static_cast<long long>(deadlineMicros));
}

void SdlPlatform::waitUntil(int64_t now, int64_t until, bool wakeOnInput) {
  if (wakeOnInput) {
    waitForEvent(now, until);
  } else {
    sleepUntilMonotonic(until);
  }
}

int64_t SdlPlatform::microsToNextSecond() {
  // The second of the clock the program reads: a hub's, when it set one.
  const int64_t intoSecond = correctedRealtimeMicros() % 1000000;
  return 1000000 - (intoSecond < 0 ? intoSecond + 1000000 : intoSecond);
}

void SdlPlatform::waitForEvent(int64_t now, int64_t until) {
  if (!videoOpen_) {
    sleepUntilMonotonic(until);
    noteSignals();
    return;
  }
  // Waiting pumps the events itself, and returns early when one arrives.
  int ms = static_cast<int>((until - now + 999) / 1000);
  if (ms > 0) {
    SDL_WaitEventTimeout(nullptr, ms);
  } else {
    SDL_PumpEvents();
  }
  noteSignals();
  takeEvents();
}

LocalDateTime SdlPlatform::localDateTime() { return systemLocalDateTime(); }

void SdlPlatform::setSpeaker(unsigned divisor, unsigned /*requestedHz*/) {
  speaker_->set(divisor, monotonicNow());
}

void SdlPlatform::noteKeyRead(uint8_t code) { traceEvent(monotonicNow(), "\"key\":%d", code); }

}  // namespace

std::unique_ptr<Platform> createSdlPlatform(const WindowOptions& options) {
  return std::make_unique<SdlPlatform>(options);
}

void setSdlIdent(bool on) {
  identWanted = on;
  wakeSdlPlatform();
}

void wakeSdlPlatform() {
  std::lock_guard<std::mutex> lock(videoLifetime);
  if (!videoAwake) return;
  SDL_Event event{};
  event.type = SDL_USEREVENT;
  SDL_PushEvent(&event);
}
