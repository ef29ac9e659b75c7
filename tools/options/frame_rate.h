// Frame rates as exact fractions, and their parsing from the command line.
#pragma once

#include <cstdint>
#include <string>

// A frame rate as a fraction, e.g. 25/1 or 30000/1001.
struct FrameRate {
  int64_t num = 25;
  int64_t den = 1;
};
constexpr int64_t kMaxFrameRateTerm = 1000000;  // numerator and denominator
constexpr int64_t kMaxFramesPerSecond = 1000;

// Parses "N" or "N/D" (whole numbers, D not 0, at most kMaxFrameRateTerm
// each, a rate from 1/kMaxFrameRateTerm to kMaxFramesPerSecond frames a
// second) and reduces it to lowest terms.
bool parseFrameRate(const std::string& text, FrameRate* rate);
