// The card's headless run in its own thread, moved on by the readers of its frames and sound.
#include "card_session.h"

#include <algorithm>

#include "gfx/graphics.h"
#include "state_json.h"

namespace {

// The one run of the program a process can hold.
std::mutex& programMutex() {
  static std::mutex mutex;
  return mutex;
}

// How far the run goes ahead of the video reader, at least: the sound reader
// may ask that far ahead of the pictures (an encoder's queue), and the
// program works on meanwhile.
constexpr int64_t kLeadMicros = 250'000;
constexpr int64_t kEndlessMs = INT64_MAX / 4000;

}  // namespace

CardSession::CardSession(CardSessionSettings settings)
    : settings_(std::move(settings)), runLock_(programMutex(), std::try_to_lock) {
  if (!runLock_.owns_lock()) {
    busy_ = true;
    return;
  }
  thread_ = std::thread([this] { threadMain(); });
}

CardSession::~CardSession() {
  {
    std::lock_guard lock(mutex_);
    shutdown_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void CardSession::threadMain() {
  RenderConfig config;
  config.args = settings_.args;
  config.start = settings_.start;
  config.keys = settings_.keys;
  config.stopAfterMs = kEndlessMs;
  config.eventLog = EventLog::Drop;
  config.observer = this;
  while (true) {
    const RenderResult result = runRender(config);
    std::unique_lock lock(mutex_);
    headless_ = nullptr;
    if (!restart_) {
      // The program ended (or the session shuts down): readers get the end.
      ended_ = true;
      endMicros_ = result.elapsedMicros;
      reached_ = std::max(reached_, endMicros_);
      if (settings_.onState) {
        lock.unlock();
        postState(result.elapsedMicros);
        lock.lock();
      }
      changed_.notify_all();
      changed_.wait(lock, [this] { return shutdown_ || restart_; });
      if (shutdown_) return;
    }
    restart_ = false;
    ended_ = false;
    reached_ = 0;
    changes_.clear();
    changesBase_ = 0;
    frames_.clear();
    lastScreen_.reset();
    nextCapture_ = restartFirst_;
    lastState_.clear();
    changed_.notify_all();
  }
}

int64_t CardSession::frameMicros(int64_t k) const {
  return static_cast<int64_t>(static_cast<__int128>(k) * rate_.den * 1'000'000 / rate_.num);
}

bool CardSession::frameBefore(int64_t k, int64_t micros) const {
  return static_cast<__int128>(k) * rate_.den * 1'000'000 <
         static_cast<__int128>(micros) * rate_.num;
}

int64_t CardSession::videoHorizon() const {
  if (!videoActive_) return INT64_MAX;
  const int64_t twoFrames = frameMicros(2);
  return frameMicros(videoNext_) + std::max(kLeadMicros, twoFrames);
}

void CardSession::started(HeadlessPlatform& headless) {
  std::lock_guard lock(mutex_);
  headless_ = &headless;
  headless.setTypingOpen(true);
}

void CardSession::captureFrames(int64_t fromMicros, int64_t toMicros) {
  if (!videoActive_) {
    // Nobody takes frames: the run passes them by.
    while (frameBefore(nextCapture_, toMicros)) ++nextCapture_;
    return;
  }
  const int64_t horizon = videoHorizon();
  while (frameBefore(nextCapture_, toMicros) && frameMicros(nextCapture_) < horizon) {
    const Framebuffer& screen = framebuffer();
    if (!lastScreen_ || lastScreen_->pixelGeneration != screen.pixelGeneration ||
        lastScreen_->paletteGeneration != screen.paletteGeneration) {
      lastScreen_ = std::make_shared<const Framebuffer>(screen);
    }
    // A frame whose time the run passed unseen is not taken: its reader has
    // the run started again.
    if (!frameBefore(nextCapture_, fromMicros) && nextCapture_ >= videoNext_)
      frames_.push_back({nextCapture_, lastScreen_});
    ++nextCapture_;
  }
}

int64_t CardSession::videoLeadMicros() const {
  return frameMicros(nextCapture_) - frameMicros(videoNext_);
}

bool CardSession::wanted(int64_t fromMicros) {
  // A frame not taken yet that the video reader waits for, or will soon:
  // once the frames taken ahead run low, the program takes them up to
  // runAheadMicros ahead again, so that the two threads take turns seldom.
  if (videoActive_ && frameMicros(nextCapture_) < videoHorizon()) {
    const int64_t lead = videoLeadMicros();
    if (lead <= settings_.runAheadMicros / 2) refilling_ = true;
    if (lead > settings_.runAheadMicros) refilling_ = false;
    if (refilling_) return true;
  }
  return audioDemand_ > fromMicros && fromMicros < videoHorizon();
}

void CardSession::advance(int64_t fromMicros, int64_t toMicros) {
  if (settings_.onState) postState(fromMicros);
  std::unique_lock lock(mutex_);
  reached_ = fromMicros;
  while (true) {
    if (shutdown_ || restart_) throw RunStopped{};
    for (const TypedKeys& typed : typed_) {
      const int64_t baseMs = (fromMicros + 999) / 1000;
      std::vector<ScriptedKey> keys = typed.keys;
      const int64_t atMs = typed.atMicros / 1000;
      for (ScriptedKey& key : keys) key.atMs += std::max<int64_t>(atMs - baseMs, 0);
      headless_->typeKeys(keys);
    }
    typed_.clear();
    captureFrames(fromMicros, toMicros);
    changed_.notify_all();
    const bool framesTaken = !videoActive_ || !frameBefore(nextCapture_, toMicros);
    if (framesTaken && wanted(fromMicros)) break;
    changed_.wait(lock);
  }
  reached_ = toMicros;
  changed_.notify_all();
}

void CardSession::speakerChanged(const SpeakerChange& change) {
  std::lock_guard lock(mutex_);
  // A run that keeps no past has no use for changes while nobody reads them.
  if (!settings_.keepPast && !audioReading_) return;
  changes_.push_back(change);
}

void CardSession::postState(int64_t atMicros) {
  // The record without its time, and without the clock's hundredths, which
  // move on at every pass of the program's main loop.
  stateRecord_.state = state;
  stateRecord_.state.hundredths = 0;
  stateRecord_.elapsedMicros = 0;
  std::string json = stateJson(stateRecord_);
  if (json == lastState_) return;
  lastState_ = std::move(json);
  stateRecord_.state.hundredths = state.hundredths;
  stateRecord_.elapsedMicros = atMicros;
  settings_.onState(stateJson(stateRecord_), atMicros);
}

void CardSession::requestRestart(int64_t firstFrame) {
  restart_ = true;
  restartFirst_ = firstFrame;
  changed_.notify_all();
}

void CardSession::videoStart(FrameRate rate, int64_t first) {
  std::lock_guard lock(mutex_);
  if (rate.num != rate_.num || rate.den != rate_.den) {
    // Frames taken at another rate are of no use: the next frame to take is
    // the first at or after the run's time.
    frames_.clear();
    rate_ = rate;
    nextCapture_ = static_cast<int64_t>(
        (static_cast<__int128>(reached_) * rate.num + rate.den * 1'000'000 - 1) /
        (rate.den * 1'000'000));
  }
  videoActive_ = true;
  videoNext_ = first;
  while (!frames_.empty() && frames_.front().index < first) frames_.pop_front();
  if (!frames_.empty()) {
    // A frame the run has passed is had by running it again.
    if (frames_.front().index != first) requestRestart(first);
  } else if (first >= nextCapture_ && !frameBefore(first, reached_)) {
    nextCapture_ = first;
  } else {
    requestRestart(first);
  }
  changed_.notify_all();
}

void CardSession::videoStop() {
  std::lock_guard lock(mutex_);
  videoActive_ = false;
  frames_.clear();
  changed_.notify_all();
}

CardSession::Wait CardSession::videoFrame(int64_t k, std::shared_ptr<const Framebuffer>* screen) {
  std::unique_lock lock(mutex_);
  videoNext_ = k;
  while (!frames_.empty() && frames_.front().index < k) frames_.pop_front();
  // The program waits for the frames taken ahead to run low.
  if (videoLeadMicros() <= settings_.runAheadMicros / 2 || frames_.empty()) changed_.notify_all();
  while (true) {
    if (videoFlushing_) return Wait::Flushing;
    while (!frames_.empty() && frames_.front().index < k) frames_.pop_front();
    if (!frames_.empty() && frames_.front().index == k) {
      *screen = frames_.front().screen;
      return Wait::Ready;
    }
    if (!restart_) {
      if (ended_ && !frameBefore(k, endMicros_)) return Wait::End;
      if (k < nextCapture_ || ended_) {
        requestRestart(k);
      } else if (!frames_.empty() && frames_.front().index > k) {
        requestRestart(k);
      }
    }
    changed_.wait(lock);
  }
}

CardSession::Wait CardSession::speakerChanges(int64_t micros, std::size_t from,
                                              std::vector<SpeakerChange>* out, int64_t* endMicros) {
  std::unique_lock lock(mutex_);
  audioDemand_ = std::max(audioDemand_, micros);
  if (reached_ < micros) changed_.notify_all();
  while (true) {
    if (audioFlushing_) return Wait::Flushing;
    if (!restart_ && (reached_ >= micros || ended_)) break;
    changed_.wait(lock);
  }
  audioReading_ = true;
  if (!settings_.keepPast && from > changesBase_) {
    // Read once, never again: a live run does not seek back.
    const std::size_t read = std::min(from - changesBase_, changes_.size());
    changes_.erase(changes_.begin(), changes_.begin() + static_cast<std::ptrdiff_t>(read));
    changesBase_ += read;
  }
  for (std::size_t i = std::max(from, changesBase_) - changesBase_;
       i < changes_.size() && changes_[i].atMicros < micros; ++i)
    out->push_back(changes_[i]);
  audioDemand_ = 0;
  if (reached_ >= micros) return Wait::Ready;
  *endMicros = endMicros_;
  return Wait::End;
}

void CardSession::setFlushing(bool video, bool flushing) {
  {
    std::lock_guard lock(mutex_);
    (video ? videoFlushing_ : audioFlushing_) = flushing;
  }
  changed_.notify_all();
}

void CardSession::typeKeys(const std::vector<ScriptedKey>& keys, int64_t atMicros) {
  {
    std::lock_guard lock(mutex_);
    typed_.push_back({keys, atMicros});
  }
  changed_.notify_all();
}

int64_t CardSession::reachedMicros() {
  std::lock_guard lock(mutex_);
  return reached_;
}
