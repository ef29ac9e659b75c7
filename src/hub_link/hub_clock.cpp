// The hub's clock as this screen knows it: the samples' filter, the estimate, its use by the
// machine's clock.
#include "hub_clock.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "machine/machine_clock.h"

namespace {

// A sample's delay may come out a little below zero when the clocks' steps
// are coarse (a page's); beyond that it is no sample.
constexpr int64_t kLeastDelayMicros = -1000;
constexpr int64_t kLongestDelayMicros = 1'000'000;

std::mutex estimateMutex;
HubClockEstimate estimate;

std::vector<TimeSample> byDelay(const std::deque<TimeSample>& samples) {
  std::vector<TimeSample> sorted(samples.begin(), samples.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const TimeSample& a, const TimeSample& b) {
    return a.delayMicros() < b.delayMicros();
  });
  return sorted;
}

}  // namespace

bool HubClockFilter::add(const TimeSample& sample) {
  const int64_t delay = sample.delayMicros();
  if (delay < kLeastDelayMicros || delay > kLongestDelayMicros) return false;
  samples_.push_back(sample);
  if (samples_.size() > kWindow) samples_.pop_front();
  return true;
}

int64_t HubClockFilter::offsetMicros() const {
  return samples_.empty() ? 0 : byDelay(samples_).front().offsetMicros();
}

int64_t HubClockFilter::delayMicros() const {
  return samples_.empty() ? 0 : std::max<int64_t>(0, byDelay(samples_).front().delayMicros());
}

int64_t HubClockFilter::errorMicros() const {
  if (samples_.empty()) return 0;
  const std::vector<TimeSample> sorted = byDelay(samples_);
  int64_t spread = 0;
  for (std::size_t i = 1; i < std::min(kBest, sorted.size()); ++i)
    spread = std::max(spread, std::abs(sorted[i].offsetMicros() - sorted[0].offsetMicros()));
  return std::max<int64_t>(0, sorted[0].delayMicros()) / 2 + spread;
}

HubClockEstimate currentHubClock() {
  std::lock_guard<std::mutex> lock(estimateMutex);
  return estimate;
}

void applyHubClock(const HubClockFilter& filter) {
  if (filter.empty()) return;
  const int64_t offset = filter.offsetMicros();
  std::lock_guard<std::mutex> lock(estimateMutex);
  const bool step = !estimate.synced || std::abs(offset - realtimeCorrectionMicros()) > kStepMicros;
  setRealtimeCorrection(offset, step ? CorrectionChange::Step : CorrectionChange::Slew);
  // While a correction is slewed, the clock in use is off by what is left.
  const int64_t slewing = std::abs(offset - realtimeCorrectionMicros());
  estimate = {true, false, offset / 1000.0, filter.delayMicros() / 1000.0,
              (filter.errorMicros() + slewing) / 1000.0};
}

void markHubClockStale() {
  std::lock_guard<std::mutex> lock(estimateMutex);
  if (estimate.synced) estimate.stale = true;
}

LocalDateTime hubStartTime(std::chrono::milliseconds patience) {
  const auto giveUp = std::chrono::steady_clock::now() + patience;
  while (!currentHubClock().synced && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  constexpr int64_t kHundredthMicros = 10'000;
  const int64_t intoHundredth = correctedRealtimeMicros() % kHundredthMicros;
  std::this_thread::sleep_for(std::chrono::microseconds(kHundredthMicros - intoHundredth));
  return systemLocalDateTime();
}
