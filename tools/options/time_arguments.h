// The render tool's start time and duration arguments.
#pragma once

#include <cstdint>
#include <string>

#include "platform.h"

// Parses 'YYYY-MM-DD HH:MM:SS[.hh]' (a 'T' may stand for the blank, one
// digit of fraction is tenths) or a date alone 'YYYY-MM-DD' (its midnight);
// false when malformed or not a real date. Years kMinStartYear..kMaxStartYear; the day of the week
// is filled in.
bool parseStartTime(const std::string& text, LocalDateTime* out);
constexpr int kMinStartYear = 1900;
constexpr int kMaxStartYear = 9999;

// Parses a duration in seconds, a fraction allowed ("2", "0.5", ".25"),
// into whole milliseconds, rounded to the nearest. No sign, no exponent, at
// most kMaxRunSeconds.
bool parseSeconds(const std::string& text, int64_t* ms);
constexpr int64_t kMaxRunSeconds = 366LL * 24 * 3600;
