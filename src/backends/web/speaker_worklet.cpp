// The speaker's synthesizer for the page's AudioWorklet: SquareSynth behind a plain C interface.
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/square_synth.h"

namespace {

std::unique_ptr<SquareSynth> synth;
std::vector<float> block;

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void mx_synth_start(int sampleRate) {
  synth = std::make_unique<SquareSynth>(sampleRate);
}

// From sample atSample of the synthesizer's output on, the speaker plays divisor.
EMSCRIPTEN_KEEPALIVE void mx_synth_schedule(double atSample, unsigned divisor) {
  synth->schedule(static_cast<int64_t>(atSample), divisor);
}

// The earliest sample a change can still take effect at.
EMSCRIPTEN_KEEPALIVE double mx_synth_earliest() {
  return static_cast<double>(synth->earliestSchedulable());
}

// Renders the next `frames` samples; returns where they are.
EMSCRIPTEN_KEEPALIVE float* mx_synth_render(int frames) {
  block.resize(static_cast<std::size_t>(frames));
  synth->render(block.data(), frames);
  return block.data();
}
}
