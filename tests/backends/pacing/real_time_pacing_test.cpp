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
  int64_t secondAt = -1;    // when set: the clock's next second comes then
  int64_t slewPerWait = 0;  // ... and moves by this much in each wait
  int64_t inputAt = -1;     // input arrives then (-1: never)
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
    if (secondAt >= 0) secondAt += slewPerWait;
    clock = wakeOnInput && inputAt >= from && inputAt < until ? inputAt : until;
  }
  int64_t microsToNextSecond() override { return secondAt >= 0 ? secondAt - clock : toNextSecond; }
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
    EXPECT_TRUE(backend.waits.front().wakeOnInput);
    return backend.waits.back().until - time;
  };
  // Only polling: until just after the clock's next second, on input only
  // until a little before it, the rest slept to the point measured again.
  constexpr int64_t kAfter = RealTimePacing::kAfterSecondMicros;
  constexpr int64_t kApproach = RealTimePacing::kSecondApproachMicros;
  backend.secondAt = 1000000;
  EXPECT_EQ(pollAt(990000), 10000 + kAfter);
  ASSERT_EQ(backend.waits.size(), 2u);
  EXPECT_EQ(backend.waits[0].until, 1000000 + kAfter - kApproach);
  EXPECT_FALSE(backend.waits[1].wakeOnInput);
  // The second measured again after the approach: a clock slewed meanwhile
  // (the hub's) is followed to the point.
  backend.secondAt = 2000000;
  backend.slewPerWait = 40;
  EXPECT_EQ(pollAt(1990000), 10000 + 40 + kAfter);
  backend.slewPerWait = 0;
  // A poll that comes just after a second, before the moment it waits for
  // past one: that second is the one meant, not the next.
  backend.secondAt = 3000000 + 1000000 - 50;
  EXPECT_EQ(pollAt(3000000), kAfter - 50);
  // Input before the approach ends the poll with it; no sleep follows.
  backend.inputAt = 995000;
  pollAt(990000);
  EXPECT_EQ(backend.waits.size(), 1u);
  EXPECT_EQ(backend.clock, 995000);
  backend.inputAt = -1;
  backend.secondAt = -1;
  backend.toNextSecond = 600000;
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
