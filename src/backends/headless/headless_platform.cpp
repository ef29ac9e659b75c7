// The headless backend: virtual time, scripted keys and a recorded speaker.
#include "headless/headless_platform.h"

#include <time.h>

#include <algorithm>
#include <utility>

#include "machine/machine_clock.h"

namespace {

constexpr int64_t kMicrosPerMs = 1000;
constexpr int64_t kMicrosPerSecond = 1000 * kMicrosPerMs;
constexpr int64_t kMicrosPerDay = 86400 * kMicrosPerSecond;

// Floor division and modulo, so times before the start work as well.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
// Eras of 400 years start on 1 March, so the leap day is the last of a year.
int64_t daysFromCivil(int64_t year, int month, int day) {
  year -= month <= 2;
  const int64_t era = floorDiv(year, 400);
  const int64_t yearOfEra = year - era * 400;                                          // 0..399
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;  // 0..365
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The inverse of daysFromCivil.
void civilFromDays(int64_t days, int* year, int* month, int* day) {
  days += 719468;
  const int64_t era = floorDiv(days, 146097);
  const int64_t dayOfEra = days - era * 146097;  // 0..146096
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthIndex = (5 * dayOfYear + 2) / 153;  // 0 = March
  *day = static_cast<int>(dayOfYear - (153 * monthIndex + 2) / 5 + 1);
  *month = static_cast<int>(monthIndex < 10 ? monthIndex + 3 : monthIndex - 9);
  *year = static_cast<int>(yearOfEra + era * 400 + (*month <= 2));
}

}  // namespace

LocalDateTime addMicros(const LocalDateTime& start, int64_t micros) {
  const int64_t startOfDay =
      ((start.hour * 60LL + start.minute) * 60 + start.second) * kMicrosPerSecond +
      start.hundredths * 10 * kMicrosPerMs;
  const int64_t total =
      daysFromCivil(start.year, start.month, start.day) * kMicrosPerDay + startOfDay + micros;
  const int64_t days = floorDiv(total, kMicrosPerDay);
  const int64_t ofDay = floorMod(total, kMicrosPerDay);

  LocalDateTime result;
  civilFromDays(days, &result.year, &result.month, &result.day);
  result.dayOfWeek = static_cast<int>(floorMod(days + 4, 7));  // 1970-01-01 was a Thursday
  result.hour = static_cast<int>(ofDay / (3600 * kMicrosPerSecond));
  result.minute = static_cast<int>(ofDay / (60 * kMicrosPerSecond) % 60);
  result.second = static_cast<int>(ofDay / kMicrosPerSecond % 60);
  result.hundredths = static_cast<int>(ofDay % kMicrosPerSecond / (10 * kMicrosPerMs));
  return result;
}

HeadlessPlatform::HeadlessPlatform(LocalDateTime start, std::vector<ScriptedKey> keys,
                                   int64_t stopAfterMs)
    : start_(start),
      keys_(std::move(keys)),
      stopMicros_(std::max<int64_t>(stopAfterMs, 0) * kMicrosPerMs) {
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.atMs < b.atMs; });
}

bool HeadlessPlatform::openScreen() {
  if (!screenAvailable_) return false;
  screenOpen_ = true;
  return true;
}

void HeadlessPlatform::closeScreen() { screenOpen_ = false; }

int64_t HeadlessPlatform::monotonicMicros() { return nowMicros_; }

void HeadlessPlatform::sleepUntil(int64_t deadlineMicros) { advanceTo(deadlineMicros); }

// Keys are handed over lazily, at the first look at the keyboard once their
// time has come; only keys typed at the very start are still waiting here,
// since every advance delivers what became due. A key test that finds such a
// key finds it without time passing.
void HeadlessPlatform::idle() {
  if (deliverDueKeys()) return;
  advanceTo(nowMicros_ + kMicrosPerMs);
}

void HeadlessPlatform::waitForInput() {
  if (deliverDueKeys()) return;
  // With no key to come, the wait runs past the stop, which ends the run.
  int64_t until = stopMicros_ + 1;
  if (nextKey_ < keys_.size()) until = std::max(nowMicros_, keys_[nextKey_].atMs * kMicrosPerMs);
  if (!typedKeys_.empty())
    until = std::min(until, std::max(nowMicros_, typedKeys_.front().atMs * kMicrosPerMs));
  if (pacing_ == Pacing::WallClock) until = std::min(until, nowMicros_ + kWallClockWaitStepMicros);
  advanceTo(until);
}

LocalDateTime HeadlessPlatform::localDateTime() { return addMicros(start_, nowMicros_); }

void HeadlessPlatform::setSpeaker(unsigned divisor, unsigned requestedHz) {
  const SpeakerChange change{nowMicros_, divisor, requestedHz};
  if (eventLog_ == EventLog::Keep) speakerLog_.push_back(change);
  if (onSpeaker) onSpeaker(change);
}

void HeadlessPlatform::noteKeyRead(uint8_t code) {
  if (onKeyRead) onKeyRead(code);
  if (eventLog_ == EventLog::Keep) keyReads_.push_back({nowMicros_, code, speakerLog_.size()});
}

// The stop instant itself is lived through: time may reach it, and what the
// program does then (keys due, the tick of a second that begins) is done;
// the run stops when time would move past it.
void HeadlessPlatform::advanceTo(int64_t micros) {
  // The wall clock starts with the first stretch of time, when the picture of
  // time 0 is complete.
  if (pacing_ == Pacing::WallClock && !wallStarted_ && std::min(micros, stopMicros_) > nowMicros_) {
    wallStarted_ = true;
    wallOriginNanos_ = systemMonotonicNanos() - nowMicros_ * 1000;
  }
  if (micros > stopMicros_) {
    if (stopMicros_ > nowMicros_) {
      if (onAdvance) onAdvance(nowMicros_, stopMicros_);
      holdUntil(stopMicros_ * 1000);
    }
    nowMicros_ = std::max(nowMicros_, stopMicros_);
    throw RunStopped{};
  }
  if (micros > nowMicros_) {
    if (onAdvance) onAdvance(nowMicros_, micros);
    holdUntil(micros * 1000);
    nowMicros_ = micros;
  }
  deliverDueKeys();
}

int64_t HeadlessPlatform::wallPositionMicros() {
  wallPositionMicros_ = std::max(wallPositionMicros_, nowMicros_);
  if (pacing_ == Pacing::WallClock && wallStarted_) {
    const int64_t elapsed = (systemMonotonicNanos() - wallOriginNanos_) / 1000;
    wallPositionMicros_ = std::max(wallPositionMicros_, std::min(elapsed, holdTargetMicros_));
  }
  return wallPositionMicros_;
}

void HeadlessPlatform::holdUntil(int64_t virtualNanos) {
  if (pacing_ != Pacing::WallClock || !wallStarted_) return;
  const int64_t target = wallOriginNanos_ + virtualNanos;
  holdTargetMicros_ = virtualNanos / 1000;
  while (true) {
    wallPositionMicros();
    deliverTypedKeys();
    const int64_t now = systemMonotonicNanos();
    if (now >= target) return;
    const int64_t timeout = std::min<int64_t>(target - now, 1'000'000'000);
    if (onWallWait) {
      onWallWait(timeout);
    } else {
      const timespec at{static_cast<time_t>(target / 1'000'000'000),
                        static_cast<long>(target % 1'000'000'000)};
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
    }
  }
}

void HeadlessPlatform::typeKeys(const std::vector<ScriptedKey>& keys) {
  const int64_t baseMs = (wallPositionMicros() + 999) / 1000;
  for (ScriptedKey key : keys) {
    key.atMs += baseMs;
    const auto at = std::upper_bound(typedKeys_.begin(), typedKeys_.end(), key.atMs,
                                     [](int64_t ms, const ScriptedKey& k) { return ms < k.atMs; });
    typedKeys_.insert(at, key);
  }
}

bool HeadlessPlatform::deliverTypedKeys() {
  wallPositionMicros_ = std::max(wallPositionMicros_, nowMicros_);
  bool delivered = false;
  while (!typedKeys_.empty() && typedKeys_.front().atMs * kMicrosPerMs <= wallPositionMicros_) {
    const ScriptedKey& key = typedKeys_.front();
    if (key.isBreak) {
      pushBreak();
    } else {
      pushKeystroke(key.key);
    }
    typedKeys_.pop_front();
    delivered = true;
  }
  return delivered;
}

bool HeadlessPlatform::deliverDueKeys() {
  bool delivered = false;
  while (nextKey_ < keys_.size() && keys_[nextKey_].atMs * kMicrosPerMs <= nowMicros_) {
    const ScriptedKey& key = keys_[nextKey_++];
    if (key.isBreak) {
      pushBreak();
    } else {
      pushKeystroke(key.key);
    }
    delivered = true;
  }
  // Keys typed while the run goes on follow the scripted ones of their moment.
  return deliverTypedKeys() || delivered;
}
