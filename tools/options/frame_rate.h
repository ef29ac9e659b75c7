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
// second), or a decimal with one to three decimals ("12.5" is 25/2), and
// reduces it to lowest terms. A decimal that rounds a rate of 1000/1001
// times 24, 30, 48, 60 or 120 ("23.976", "29.97", "59.94", "119.88") is that
// rate exactly: 24000/1001, 30000/1001, ...
bool parseFrameRate(const std::string& text, FrameRate* rate);
