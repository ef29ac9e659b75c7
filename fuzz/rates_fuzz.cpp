// Fuzz target for the frame-rate (--fps) and sample-rate (--rate) parsers:
// any bytes as either, with the properties every accepted rate must keep.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string>

#include "frame_rate.h"
#include "render_options.h"
#include "wav_format.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

void checkFrameRate(const std::string& text) {
  FrameRate rate;
  if (!parseFrameRate(text, &rate)) return;
  require(rate.num >= 1 && rate.num <= kMaxFrameRateTerm);
  require(rate.den >= 1 && rate.den <= kMaxFrameRateTerm);
  require(std::gcd(rate.num, rate.den) == 1);  // in lowest terms
  require(rate.num <= kMaxFramesPerSecond * rate.den);
  // What was accepted reads back the same from its reduced form.
  FrameRate again;
  require(parseFrameRate(std::to_string(rate.num) + "/" + std::to_string(rate.den), &again));
  require(again.num == rate.num && again.den == rate.den);
}

void checkSampleRate(const std::string& text) {
  int64_t rate = 0;
  if (!parseSampleRate(text, &rate)) return;
  require(rate >= kMinSampleRate && rate <= kMaxSampleRate);
  for (const char c : text) require(c >= '0' && c <= '9');
  int64_t again = 0;
  require(parseSampleRate(std::to_string(rate), &again) && again == rate);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  checkFrameRate(text);
  checkSampleRate(text);
  return 0;
}
