// Reads a WAV file as a stream and finds where each tone of the time signal starts.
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

// Reads PCM (8, 16, 24 or 32 bits) or 32-bit float WAV from fd, taking the
// first channel, and finds the tone onsets: a tone starts where the signal
// first reaches 30 % of the peak of its first 5 ms after at least 300 ms
// below the silence threshold (about -40 dBFS). A data chunk of unknown
// size (as a pipe writer leaves it) runs to the end of the stream. False
// with a message in *error for anything that is not such a WAV.
bool readWavOnsets(int fd, WavOnsets* out, std::string* error);

// How much later than the tone's true start the rule above finds it in the
// card's own sound (a tick as the speaker plays it, with its soft rise), at
// this sample rate; onsets found in a capture are moved back by this much.
double onsetLagSec(int sampleRate);
