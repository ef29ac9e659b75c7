// The time exchange: the hub's answers and their rate, the screen's filter of samples, the slewed
// correction.
#include "hub_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "hub_protocol.h"
#include "hub_time.h"
#include "machine/machine_clock.h"

namespace {

// A sample over a path of `there` and `back` microseconds to a hub whose
// clock is `offset` ahead, sent at the screen's time t0 and answered after
// `hold`.
TimeSample sampleOver(int64_t t0, int64_t offset, int64_t there, int64_t back, int64_t hold = 20) {
  const int64_t t1 = t0 + there + offset;
  const int64_t t2 = t1 + hold;
  return {t0, t1, t2, t2 - offset + back};
}

TEST(HubClockFilter, TheLowestDelaySampleIsTheEstimateWithinHalfItsDelay) {
  HubClockFilter filter;
  // The hub is 5 s ahead; the paths are lopsided by various amounts, and
  // the 300 us round trip is the best.
  filter.add(sampleOver(1'000'000, 5'000'000, 4000, 200));
  filter.add(sampleOver(2'000'000, 5'000'000, 100, 200));
  filter.add(sampleOver(3'000'000, 5'000'000, 900, 3000));
  filter.add(sampleOver(4'000'000, 5'000'000, 500, 100));
  EXPECT_EQ(filter.delayMicros(), 300);
  EXPECT_EQ(filter.offsetMicros(), 5'000'000 - 50);
  // Half the best delay, plus how far the next two best lie from it (the
  // 3900 us one reads 1000 us from it).
  EXPECT_EQ(filter.errorMicros(), 150 + 1000);
  EXPECT_LE(std::abs(filter.offsetMicros() - 5'000'000), filter.errorMicros());
}

TEST(HubClockFilter, OldSamplesLeaveTheWindowAndImpossibleOnesAreNotKept) {
  HubClockFilter filter;
  EXPECT_TRUE(filter.empty());
  EXPECT_FALSE(filter.add({0, 0, 0, -5000}));      // an answer before the question
  EXPECT_FALSE(filter.add({0, 0, 0, 2'000'000}));  // a round trip of two seconds
  EXPECT_TRUE(filter.empty());
  filter.add(sampleOver(0, -2'500'000, 10, 10));  // the best, then pushed out
  for (int i = 1; i <= static_cast<int>(HubClockFilter::kWindow); ++i)
    filter.add(sampleOver(i * 1'000'000, -2'500'000, 400, 400));
  EXPECT_EQ(filter.delayMicros(), 800);
  EXPECT_EQ(filter.offsetMicros(), -2'500'000);
}

TEST(HubRealtimeCorrection, StepsAtOnceAndSlewsAtMostHalfAMillisecondASecond) {
  setRealtimeCorrection(-5'000'000, CorrectionChange::Step);
  EXPECT_EQ(realtimeCorrectionMicros(), -5'000'000);
  const int64_t before = systemRealtimeMicros();
  const int64_t corrected = correctedRealtimeMicros();
  EXPECT_NEAR(static_cast<double>(corrected - before), -5e6, 5000);

  const auto start = std::chrono::steady_clock::now();
  setRealtimeCorrection(-4'000'000, CorrectionChange::Slew);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  const int64_t moved = realtimeCorrectionMicros() + 5'000'000;
  const double elapsedS =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GT(moved, 0);
  EXPECT_LE(moved, elapsedS * kSlewMicrosPerSecond + 1);
  // A slew back takes up from where the correction is now, not from its target.
  const int64_t now = realtimeCorrectionMicros();
  setRealtimeCorrection(-5'000'000, CorrectionChange::Slew);
  EXPECT_LE(std::abs(realtimeCorrectionMicros() - now), 2);
  setRealtimeCorrection(0, CorrectionChange::Step);
}

TEST(HubTimeRequests, AnsweredInBurstsThenAtTheirRateAndRefusedBeyond) {
  TimeRequestRate rate;
  const auto start = std::chrono::steady_clock::time_point() + std::chrono::hours(1);
  for (int i = 0; i < static_cast<int>(TimeRequestRate::kBurst); ++i)
    EXPECT_TRUE(rate.allow(start));
  EXPECT_FALSE(rate.allow(start));
  EXPECT_FALSE(rate.allow(start + TimeRequestRate::kSpacing / 2));
  EXPECT_TRUE(rate.allow(start + TimeRequestRate::kSpacing));
  EXPECT_FALSE(rate.allow(start + TimeRequestRate::kSpacing));
  // A long quiet fills the burst again, no further.
  const auto later = start + std::chrono::hours(1);
  for (int i = 0; i < static_cast<int>(TimeRequestRate::kBurst); ++i)
    EXPECT_TRUE(rate.allow(later));
  EXPECT_FALSE(rate.allow(later));

  // The answer carries t0 back as sent, and the report is read with its state.
  ScreenMessage message;
  std::string error;
  ASSERT_TRUE(parseScreenMessage(
      R"({"type":"clock","synced":true,"stale":true,"offsetMs":-2500.2,"rttMs":0.3,"errorMs":0.2})",
      &message, &error))
      << error;
  EXPECT_EQ(message.clock["state"], "stale");
  EXPECT_DOUBLE_EQ(message.clock["offsetMs"].get<double>(), -2500.2);
  EXPECT_EQ(nlohmann::json::parse(timeReply(17, 18, 19)),
            (nlohmann::json{{"type", "time"}, {"t0", 17}, {"t1", 18}, {"t2", 19}}));
}

}  // namespace
