// Video and audio streamed off the run's timeline, optionally paced by the wall clock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "colour_convert.h"
#include "frame_rate.h"
#include "progress_report.h"
#include "render_run.h"
#include "speaker_audio.h"
#include "stream_file.h"
#include "typed_keys.h"
#include "wav_format.h"
#include "y4m_frames.h"

struct StreamOptions {
  FrameRate frameRate;
  Chroma chroma = Chroma::k444;
  Range range = Range::Limited;
  Matrix matrix = Matrix::Bt601;
  FrameLayout layout;  // the frame size and where the screen lies on it
  int sampleRate = kDefaultSampleRate;
  // 1, or 2: the same samples in both channels.
  int channels = 1;
  // The speaker's peak level in dBFS; nullopt: the default, defaultLevelDbfs().
  std::optional<double> levelDbfs;
  // The run's length when known beforehand (the WAV header of an output
  // that cannot be rewritten declares it); nullopt: unknown.
  std::optional<int64_t> lengthMicros;
  // Pace the run against the wall clock, and take key lines from keysFd
  // (read only in real time; -1: none).
  bool realtime = false;
  int keysFd = -1;
  // Show progress on standard error (elapsed program time of lengthMicros).
  bool progress = false;
  // The most sample bytes the WAV takes (and at most maxWavDataBytes): when
  // the run reaches them, it ends there with a message, as when its time
  // runs out.
  uint64_t wavLimitBytes = kMaxWavDataBytes;
  // In real time, called whenever the run waits for the wall clock (a hub's
  // commands are looked at there), and with every character the program reads.
  std::function<void(HeadlessPlatform& headless)> onWallWait;
  // The ident beside the card in every frame (gfx/ident_drawing.h), where
  // the layout has room for it; startMicrosOfDay is the time of day at the
  // run's time 0, from which each frame's time code comes.
  bool ident = false;
  IdentText identText;
  int64_t startMicrosOfDay = 0;
  // Called for each frame with the ident on: the hub line now (a hub's
  // screen); unset: identText.hub.
  std::function<std::string()> identHubLine;
  std::function<void(uint8_t code)> onKeyRead;
};

// Takes frames and audio off a run as it happens and writes them out.
//
// Frame k is the screen as it stood at time k / frameRate: when the time
// moves from a to b, every frame due in [a, b) is written from the screen
// of that stretch. The audio is the speaker's changes placed at their
// samples. In real time the headless backend holds the run's time to the
// wall clock; frame k is written when k / frameRate has passed on it since
// the first frame, and the key lines read from keysFd while the run waits
// are typed through the backend (typed_keys.h). Progress goes to standard
// error through progress_report.h. A failed write, or a stop signal (see
// stop_signals.h), stops the run where it stands; finish() then completes
// the outputs up to that moment.
class MediaStreams : public RenderObserver {
 public:
  // y4m and wav may be null; neither is owned. They must be open.
  MediaStreams(const StreamOptions& options, StreamFile* y4m, StreamFile* wav);

  void started(HeadlessPlatform& headless) override;
  void advance(int64_t fromMicros, int64_t toMicros) override;
  void speakerChanged(const SpeakerChange& change) override;

  // The next run (a restart with new arguments) goes on where this one was
  // stopped: its time 0 is the streams' coveredMicros(), the sound falls
  // silent there until the new run sounds, and the outputs carry on without
  // a new header. Every time the streams are given from then on counts from
  // the new run's start.
  void continueWithNextRun();

  // Ends the outputs at the run's end (or where the streams stopped it, if
  // later) and closes them (the caller publishes them); false with the messages in errors().
  bool finish(int64_t endMicros);
  const std::vector<std::string>& errors() const { return errors_; }

  int64_t framesWritten() const { return nextFrame_; }
  // Turns the ident on or off from the next frame on (a hub's switch).
  void setIdent(bool on) { options_.ident = on; }
  // The ident of frame `number`, shown at `micros` of the run, drawn; null
  // when the ident is off or the layout has no room for it.
  const IdentPicture* identOf(int64_t number, int64_t micros);
  // The frame shown at `micros`: the last one due at or before it.
  int64_t frameAt(int64_t micros) const;
  // The time up to which the outputs are complete, counted from the first run's start.
  int64_t coveredMicros() const { return coveredMicros_; }
  // True when a signal stopped the run.
  bool stoppedBySignal() const { return stoppedBySignal_; }

 private:
  // The time of frame k in whole microseconds, rounded down.
  int64_t frameMicros(int64_t k) const;
  // Whether frame k's exact time k / fps lies before `micros`.
  bool frameBefore(int64_t k, int64_t micros) const;
  // The next frame (frame nextFrame_), ident and all.
  std::string_view makeFrame();
  // Writes frame (the last one frames_ made) to the Y4M output.
  bool sendFrame(std::string_view frame);
  void writeAudio();
  // The backend's wait for the wall clock: reads key lines and hands queued
  // output to its readers; a stop signal or a failed output ends the run.
  void waitOnDescriptors(int64_t timeoutNanos);
  void checkStop();

  StreamOptions options_;
  StreamFile* y4m_;
  StreamFile* wav_;
  std::optional<Y4mFrames> frames_;    // with a Y4M output only
  std::optional<SpeakerAudio> audio_;  // with a WAV output only
  IdentPicture ident_;
  std::vector<int16_t> samples_;
  int64_t nextFrame_ = 0;
  int64_t coveredMicros_ = 0;
  int64_t runStartMicros_ = 0;  // where the current run's time 0 lies on the streams
  bool stopped_ = false;
  bool stoppedBySignal_ = false;
  uint64_t wavDataBytes_ = 0;
  bool wavFull_ = false;
  std::vector<std::string> errors_;

  // Real time.
  HeadlessPlatform* headless_ = nullptr;
  TypedKeys typedKeys_;

  ProgressReport progress_;
};
