// The hub as its screens' time reference: the time exchange's messages, its rate, the screens'
// reports.
//
// A screen sends {"type":"time","t0":N} (N: its own clock, whole
// microseconds); the hub answers {"type":"time","t0":N,"t1":T1,"t2":T2}
// with its system clock (microseconds since 1970) when the request arrived
// and when the answer left. The screen works out its offset and tells it:
// {"type":"clock","synced":B,"stale":B,"offsetMs":X,"rttMs":X,"errorMs":X},
// offsetMs being the hub's clock minus the screen's.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

// The hub's system clock (as chrony or linuxptp keep it) in microseconds
// since 1970.
int64_t hubRealtimeMicros();

// A screen's time requests, let through at most kBurst at once and then
// one every kSpacing on average (a token bucket): a screen that asks more
// often is told so and gets no time.
class TimeRequestRate {
 public:
  static constexpr double kBurst = 16;
  static constexpr std::chrono::milliseconds kSpacing{500};
  bool allow(std::chrono::steady_clock::time_point now);

 private:
  double tokens_ = kBurst;
  std::chrono::steady_clock::time_point last_{};
  bool started_ = false;
};
// The refusal of a request over the rate.
constexpr std::string_view kTimeRateRefusal =
    "time: at most 16 requests at once, then one every 500 ms";

// The answer to a time request: t0 as the screen sent it, t1 and t2 the hub's.
std::string timeReply(int64_t t0, int64_t t1, int64_t t2);

// Checks a time request's or a clock report's fields (message is a JSON
// object with that "type"); false with *error.
bool parseTimeRequest(const nlohmann::json& message, int64_t* t0, std::string* error);
bool parseClockReport(const nlohmann::json& message, nlohmann::json* clock, std::string* error);
