// One headless run of the card, stepped by the readers of its frames and its sound.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "frame_rate.h"
#include "gfx/framebuffer.h"
#include "headless/headless_platform.h"
#include "render_run.h"

struct CardSessionSettings {
  // The program's arguments in code page 437 (argumentsFromUtf8's words).
  std::vector<std::string> args;
  LocalDateTime start;
  std::vector<ScriptedKey> keys;
  // Called on the program's thread with the state record (as --state writes
  // it) whenever it differs from the one before, at the run's time atMicros.
  std::function<void(const std::string& json, int64_t atMicros)> onState;
  // How far the program takes frames ahead of the one the video reader asks
  // for: ahead, it works while the reader converts; a live run takes none,
  // so that a key typed lands on the next frame.
  int64_t runAheadMicros = 200'000;
  // Whether a reader may go back (a seek): the speaker's changes are then
  // all kept, for a sound reader that starts again. A live run keeps only
  // those not read yet, so that its memory stays flat however long it runs.
  bool keepPast = true;
};

// The program runs in a thread of its own, in virtual time, exactly as the
// render tool runs it; it moves on only as far as its readers ask (and a
// little ahead, so that it works while they convert). Frame k is the screen
// as it stood at time k / rate; the sound is the speaker's changes, each
// with its time. The two readers are independent: each may start again at
// any frame or sample (a seek); a frame the run has passed is had again by
// running the program from the start once more, which, with the same
// settings and no typed keys, gives the same timeline.
//
// Only one run of the program can exist in a process (it has one screen and
// one state): a second session while one exists is refused by busy().
class CardSession : public RenderObserver {
 public:
  enum class Wait { Ready, End, Flushing };

  explicit CardSession(CardSessionSettings settings);
  // The local date and time at the run's time 0.
  const LocalDateTime& start() const { return settings_.start; }
  ~CardSession() override;
  CardSession(const CardSession&) = delete;
  CardSession& operator=(const CardSession&) = delete;

  // True when another session held the program: this one does nothing.
  bool busy() const { return busy_; }

  // The video reader: frames at this rate from frame `first` on.
  void videoStart(FrameRate rate, int64_t first);
  // The video reader is gone: the run no longer keeps frames for it.
  void videoStop();
  // The screen of frame k (k from the last videoStart on, in order).
  // Blocks until the run has passed the frame's time.
  Wait videoFrame(int64_t k, std::shared_ptr<const Framebuffer>* screen);

  // The sound reader: the speaker changes from index `from` on that lie
  // before `micros`, appended to *out, once the run has reached `micros`.
  // End: the run ended at *endMicros before reaching it (the changes before
  // the end are given).
  Wait speakerChanges(int64_t micros, std::size_t from, std::vector<SpeakerChange>* out,
                      int64_t* endMicros);

  // Makes a reader's waits return Flushing until cleared (video or sound).
  void setFlushing(bool video, bool flushing);

  // Keys typed now: each key's atMs counts from `atMicros` on the run's
  // timeline, or from where the run stands, if it is further on.
  void typeKeys(const std::vector<ScriptedKey>& keys, int64_t atMicros);

  // How far the run has gone, in microseconds of its time.
  int64_t reachedMicros();

  // RenderObserver, on the program's thread.
  void started(HeadlessPlatform& headless) override;
  void advance(int64_t fromMicros, int64_t toMicros) override;
  void speakerChanged(const SpeakerChange& change) override;

 private:
  struct Frame {
    int64_t index;
    std::shared_ptr<const Framebuffer> screen;
  };

  void threadMain();
  // The time of frame k, in microseconds rounded down, and whether its exact
  // time lies before `micros`.
  int64_t frameMicros(int64_t k) const;
  bool frameBefore(int64_t k, int64_t micros) const;
  // How far the run may go before the video reader catches up.
  int64_t videoHorizon() const;
  void captureFrames(int64_t fromMicros, int64_t toMicros);
  bool wanted(int64_t fromMicros);
  // How far ahead of the video reader's frame the program has taken frames.
  int64_t videoLeadMicros() const;
  void requestRestart(int64_t firstFrame);
  void postState(int64_t atMicros);

  CardSessionSettings settings_;
  bool busy_ = false;
  std::unique_lock<std::mutex> runLock_;

  std::mutex mutex_;
  std::condition_variable changed_;
  bool shutdown_ = false;
  bool restart_ = false;  // the run stops and starts again from time 0
  int64_t restartFirst_ = 0;
  bool ended_ = false;
  int64_t endMicros_ = 0;
  int64_t reached_ = 0;  // everything before this time is final

  // Video.
  bool videoActive_ = false;
  FrameRate rate_;
  int64_t videoNext_ = 0;     // the frame the reader asks for next
  int64_t nextCapture_ = 0;   // the first frame not yet taken
  bool refilling_ = true;     // taking frames ahead until runAheadMicros
  std::deque<Frame> frames_;  // taken, not yet read
  std::shared_ptr<const Framebuffer> lastScreen_;
  bool videoFlushing_ = false;

  // Sound.
  std::vector<SpeakerChange> changes_;
  std::size_t changesBase_ = 0;  // the index of changes_.front() in the run
  bool audioReading_ = false;
  int64_t audioDemand_ = 0;
  bool audioFlushing_ = false;

  // Typed keys, handed to the backend on the program's thread.
  struct TypedKeys {
    std::vector<ScriptedKey> keys;
    int64_t atMicros;
  };
  std::vector<TypedKeys> typed_;
  HeadlessPlatform* headless_ = nullptr;
  std::string lastState_;
  RenderResult stateRecord_;

  std::thread thread_;
};
