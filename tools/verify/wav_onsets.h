// Finds where each tone of the time signal starts, in a WAV file or in samples given a few at a
// time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct WavOnsets {
  int sampleRate = 0;
  int channels = 0;
  int64_t samples = 0;  // per channel
  // The samples the data chunk declares, when it declares a size; more than
  // `samples` when the file ends early (a cut or unfinished capture).
  int64_t declaredSamples = -1;
  std::vector<double> onsetsSec;  // the start of each tone, in seconds
};

// Finds the tone onsets in sound given one sample at a time (the first
// channel, full scale 1), holding only the last few milliseconds: a tone
// starts where the signal first reaches 30 % of the peak of its first 5 ms
// after at least 300 ms below the silence threshold (about -40 dBFS). Each
// onset is added to *onsets in seconds from the first sample taken, as
// found (not yet moved back by onsetLagSec).
class OnsetFinder {
 public:
  OnsetFinder(int sampleRate, std::vector<double>* onsets);
  void take(double sample);
  // Ends the sound: a tone under way when it ends is counted from what came.
  void finish();
  int64_t samplesTaken() const { return position_; }

 private:
  void finishOnset();

  int rate_;
  int64_t window_;
  int64_t quiet_;
  std::vector<double>* onsets_;
  int64_t position_ = 0;
  int64_t quietRun_ = 0;
  bool collecting_ = false;
  int64_t start_ = 0;
  std::vector<double> held_;
};

// Reads PCM (8, 16, 24 or 32 bits) or 32-bit float WAV from fd, taking the
// first channel, and finds the tone onsets by OnsetFinder, each moved back
// by onsetLagSec. A data chunk of unknown
// size (as a pipe writer leaves it) runs to the end of the stream. False
// with a message in *error for anything that is not such a WAV.
bool readWavOnsets(int fd, WavOnsets* out, std::string* error);

// How much later than the tone's true start the rule above finds it in the
// card's own sound (a tick as the speaker plays it, with its soft rise), at
// this sample rate; onsets found in a capture are moved back by this much.
double onsetLagSec(int sampleRate);
