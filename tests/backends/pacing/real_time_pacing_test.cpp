// Tests of the real-time pacing on a fake clock: presents when due, delays that end on time, polls.
#include "pacing/real_time_pacing.h"

#include <gtest/gtest.h>

#include <vector>

#include "gfx/raster.h"

namespace {

constexpr int64_t kInterval = 10000;
constexpr int64_t kLongestWait = 50000;

struct Wait {
  int64_t from;
  int64_t until;
  bool wakeOnInput;
};

// A backend whose clock moves only when it waits; every wait runs its time
// unless input is due before it ends.
class FakeBackend : public RealTimePacing {
 public:
  explicit FakeBackend(int64_t longestWait = kLongestWait)
      : RealTimePacing(kInterval, longestWait) {
    presentedAt(0);
  }

  void sleepUntil(int64_t deadline) { pacedSleepUntil(deadline); }
  void idle() { pacedIdle(); }
  void waitForInput() { pacedWaitForInput(); }
  bool showProgress() { return pacedShowProgress(); }

  int64_t clock = 0;
  bool pending = false;
  int64_t toNextSecond = 600000;
  int64_t inputAt = -1;  // input arrives then (-1: never)
  std::vector<int64_t> presents;
  std::vector<Wait> waits;

 private:
  int64_t now() override { return clock; }
  void present() override {
    presents.push_back(clock);
    pending = false;
  }
  void waitUntil(int64_t from, int64_t until, bool wakeOnInput) override {
    waits.push_back({from, until, wakeOnInput});
    clock = wakeOnInput && inputAt >= from && inputAt < until ? inputAt : until;
  }
  int64_t microsToNextSecond() override { return toNextSecond; }
  bool presentPending() const override { return pending; }
};

TEST(RealTimePacing, ADelayEndsAtItsDeadlineAndPresentsWhenDueButNotNearTheEnd) {
  FakeBackend backend;
  backend.pending = true;
  backend.sleepUntil(35000);
  EXPECT_EQ(backend.clock, 35000);
  // The wait wakes for the present due at 10000, then runs to the deadline.
  EXPECT_EQ(backend.presents, (std::vector<int64_t>{10000}));
  ASSERT_EQ(backend.waits.size(), 2u);
  EXPECT_EQ(backend.waits[0].until, 10000);
  EXPECT_EQ(backend.waits[1].until, 35000);
  EXPECT_FALSE(backend.waits[1].wakeOnInput);

  FakeBackend nearEnd;
  nearEnd.pending = true;
  nearEnd.sleepUntil(11000);  // the present due at 10000 would come 1 ms before the end
  EXPECT_TRUE(nearEnd.presents.empty());
  ASSERT_EQ(nearEnd.waits.size(), 1u);
  EXPECT_EQ(nearEnd.waits[0].until, 11000);
}

TEST(RealTimePacing, APollWaitsLittleWhileBusyAndUntilTheNextSecondWhenOnlyPolling) {
  FakeBackend backend(RealTimePacing::kForever);
  backend.idle();  // takes the framebuffer's drawing count as it stands
  const auto pollAt = [&](int64_t time) {
    backend.clock = time;
    backend.pending = false;
    backend.waits.clear();
    backend.idle();
    EXPECT_TRUE(backend.waits.back().wakeOnInput);
    return backend.waits.back().until - time;
  };
  // Only polling: until just after the local clock's next second.
  EXPECT_EQ(pollAt(100000), backend.toNextSecond + RealTimePacing::kAfterSecondMicros);
  // Something drawn since the last poll, or a delay: busy.
  ++drawingSurface().pixelGeneration;
  EXPECT_EQ(pollAt(200000), RealTimePacing::kBusyIdleMicros);
  backend.sleepUntil(300000);
  EXPECT_EQ(pollAt(300000), RealTimePacing::kBusyIdleMicros);
  // A present due before the second wakes the poll for it.
  backend.pending = true;
  backend.clock = 400000;
  backend.showProgress();  // presents at 400000: the next one is due at 410000
  backend.pending = true;
  backend.waits.clear();
  backend.idle();
  EXPECT_EQ(backend.waits.back().until, 410000);
}

TEST(RealTimePacing, WaitsNeverOutlastTheLongestWait) {
  FakeBackend backend;
  backend.sleepUntil(200000);
  for (const Wait& wait : backend.waits) EXPECT_LE(wait.until - wait.from, kLongestWait);
  backend.waits.clear();
  backend.pending = false;
  backend.waitForInput();
  ASSERT_EQ(backend.waits.size(), 1u);
  EXPECT_TRUE(backend.waits[0].wakeOnInput);
  EXPECT_EQ(backend.waits[0].until - backend.waits[0].from, kLongestWait);

  FakeBackend unbounded(RealTimePacing::kForever);
  unbounded.inputAt = 7000;
  unbounded.waitForInput();
  EXPECT_GE(unbounded.waits[0].until, RealTimePacing::kForever);
  EXPECT_EQ(unbounded.clock, 7000);
}

TEST(RealTimePacing, ShowProgressPresentsOnlyWhenDue) {
  FakeBackend backend;
  backend.pending = true;
  backend.clock = 5000;
  EXPECT_FALSE(backend.showProgress());
  backend.clock = 10000;
  EXPECT_TRUE(backend.showProgress());
  backend.pending = true;
  backend.clock = 15000;
  EXPECT_FALSE(backend.showProgress());  // the last present is not an interval ago
  EXPECT_EQ(backend.presents, (std::vector<int64_t>{10000}));
}

}  // namespace
