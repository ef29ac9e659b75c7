// The hub as its screens' time reference: the time exchange's messages, its rate, the screens'
// reports.
#include "hub_time.h"

#include <algorithm>
#include <cmath>

namespace {

// A time stamp: a whole number of microseconds a double holds exactly.
constexpr int64_t kLargestStamp = int64_t{1} << 53;
// No screen's offset, round trip or error is larger (about 30 years).
constexpr double kLargestMs = 1e12;

// Tests the type before reading the number, so a missing field (handed in as null), a string or a
// fraction such as 1.5 fails here instead of throwing or being rounded.
bool stamp(const nlohmann::json& value) {
  return value.is_number_integer() && std::abs(value.get<int64_t>()) < kLargestStamp;
}

}  // namespace

int64_t hubRealtimeMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

bool TimeRequestRate::allow(std::chrono::steady_clock::time_point now) {
  if (started_) {
    // Time passed is measured in units of kSpacing: 250 ms gives back 0.5 of a token, and the cap
    // keeps a long silence from saving up more than kBurst.
    const double gained =
        std::chrono::duration<double>(now - last_) / std::chrono::duration<double>(kSpacing);
    tokens_ = std::min(kBurst, tokens_ + gained);
  }
  started_ = true;
  // Moves on even when the request is refused, since the time up to now is already credited; the
  // fraction stays in tokens_, so refused requests do not delay the next token.
  last_ = now;
  if (tokens_ < 1) return false;
  tokens_ -= 1;
  return true;
}

std::string timeReply(int64_t t0, int64_t t1, int64_t t2) {
  return nlohmann::json{{"type", "time"}, {"t0", t0}, {"t1", t1}, {"t2", t2}}.dump();
}

bool parseTimeRequest(const nlohmann::json& message, int64_t* t0, std::string* error) {
  const nlohmann::json& value = message.value("t0", nlohmann::json());
  if (!stamp(value)) {
    *error = "time: \"t0\" is the screen's clock in whole microseconds";
    return false;
  }
  *t0 = value.get<int64_t>();
  return true;
}

// Copies just the five known fields and adds "state", so nothing else a screen sends gets through.
// *clock is set only once all of them have passed.
bool parseClockReport(const nlohmann::json& message, nlohmann::json* clock, std::string* error) {
  nlohmann::json out = nlohmann::json::object();
  for (const char* field : {"synced", "stale"}) {
    const nlohmann::json& value = message.value(field, nlohmann::json());
    if (!value.is_boolean()) {
      *error = std::string("clock: \"") + field + "\" is true or false";
      return false;
    }
    out[field] = value;
  }
  for (const char* field : {"offsetMs", "rttMs", "errorMs"}) {
    const nlohmann::json& value = message.value(field, nlohmann::json());
    if (!value.is_number() || !std::isfinite(value.get<double>()) ||
        std::fabs(value.get<double>()) > kLargestMs) {
      *error = std::string("clock: \"") + field + "\" is a number of milliseconds";
      return false;
    }
    out[field] = value;
  }
  // Not synced outranks stale: synced false with stale true gives "unsynced".
  out["state"] = !out["synced"].get<bool>() ? "unsynced"
                 : out["stale"].get<bool>() ? "stale"
                                            : "synced";
  *clock = std::move(out);
  return true;
}
