// The headless backend: civil time arithmetic and the rules of virtual time.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "headless/headless_platform.h"
#include "machine/machine_clock.h"
#include "services/keyboard.h"
#include "services/program_end.h"
#include "services/speaker.h"
#include "services/timing.h"
#include "support/headless_screen.h"

namespace {

// The same arithmetic done by the C library in UTC, which knows no jumps.
LocalDateTime referenceAdd(const LocalDateTime& start, int64_t micros) {
  // timegm reads these fields as UTC. tm counts years from 1900 and months from 0, so 2024-02 goes
  // in as 124 and 1. The weekday is left at 0 because timegm ignores it and gmtime_r works it out
  // afresh.
  tm t{};
  t.tm_year = start.year - 1900;
  t.tm_mon = start.month - 1;
  t.tm_mday = start.day;
  t.tm_hour = start.hour;
  t.tm_min = start.minute;
  t.tm_sec = start.second;
  // The hundredths join the offset before it is split, so their carry reaches the seconds: .99
  // plus 10000 us gives 990000 + 10000 = 1000000, one whole second and no rest.
  const int64_t totalMicros = start.hundredths * 10000LL + micros;
  int64_t seconds = totalMicros / 1000000;
  int64_t rest = totalMicros % 1000000;
  // Division truncates toward zero, so a negative total leaves a negative rest. From .00 with -1
  // us the total is -1, giving 0 seconds and rest -1; the borrow turns that into -1 second and
  // 999999 us, which is shown as .99.
  if (rest < 0) {
    rest += 1000000;
    --seconds;
  }
  const time_t when = timegm(&t) + seconds;
  tm out{};
  gmtime_r(&when, &out);
  LocalDateTime result;
  result.year = out.tm_year + 1900;
  result.month = out.tm_mon + 1;
  result.day = out.tm_mday;
  result.dayOfWeek = out.tm_wday;
  result.hour = out.tm_hour;
  result.minute = out.tm_min;
  result.second = out.tm_sec;
  // Cuts off and does not round: a rest of 9999 us is still hundredth 0.
  result.hundredths = static_cast<int>(rest / 10000);
  return result;
}

// The tests compare these texts instead of the fields, so a mismatch prints readably. The weekday
// is part of the text and is therefore checked with the date.
std::string show(const LocalDateTime& t) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d (%d) %02d:%02d:%02d.%02d", t.year, t.month,
                t.day, t.dayOfWeek, t.hour, t.minute, t.second, t.hundredths);
  return text;
}

TEST(AddMicros, MonthAndYearEndsOfEveryYear) {
  constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int failures = 0;
  // The failure limit is tested once per year, so the year that reaches five still runs to its
  // end.
  for (int year = 1900; year <= 9999 && failures < 5; ++year) {
    // The range holds each kind of century year: 1900 and 2100 are common years, 2000 is a leap
    // year.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    for (int month = 1; month <= 12; ++month) {
      const int last = kDays[month - 1] + (month == 2 && leap);
      const LocalDateTime start = localTime(year, month, last, 23, 59, 59, 99);
      // From .99, 9999 us stays in the same hundredth (999999 us), while 10000 us carries through
      // second, minute, hour, day and month, and in December through the year. The last offset is
      // a whole day. December 9999 thus also checks a result in year 10000.
      for (int64_t micros : {0LL, 9999LL, 10000LL, 86400LL * 1000000}) {
        const LocalDateTime got = addMicros(start, micros);
        const LocalDateTime want = referenceAdd(start, micros);
        if (show(got) != show(want)) {
          ADD_FAILURE() << show(start) << " + " << micros << " us: " << show(got) << ", want "
                        << show(want);
          ++failures;
        }
      }
    }
  }
}

TEST(AddMicros, EveryDayOfLeapAndCommonYears) {
  for (int year : {1900, 2000, 2023, 2024, 2100, 9999}) {
    const LocalDateTime start = localTime(year, 1, 1, 12, 30, 15, 50);
    // Day 365 is 31 December in a leap year and 1 January of the following year in a common one,
    // so both kinds cross their whole length.
    for (int64_t day = 0; day < 366; ++day) {
      // The odd microseconds check that the fraction is kept and cut: .50 plus 123456 us is 623456
      // us, hundredth 62.
      const int64_t micros = day * 86400LL * 1000000 + 123456;
      ASSERT_EQ(show(addMicros(start, micros)), show(referenceAdd(start, micros)))
          << year << " day " << day;
    }
  }
}

TEST(AddMicros, LongSpansAndLeapDays) {
  struct Case {
    LocalDateTime start;
    int64_t micros;
  };
  // The first two rows differ only in the leap day: 10 ms leads to 29 February in 2024 but to 1
  // March in 2023. The 8099 years of 365 days leave out the leap days and so end some years before
  // 9999. The last row steps backwards.
  const std::vector<Case> cases = {
      {localTime(2024, 2, 28, 23, 59, 59, 99), 10000},
      {localTime(2023, 2, 28, 23, 59, 59, 99), 10000},
      {localTime(1999, 12, 31, 23, 59, 59, 0), 1000000},
      {localTime(1900, 1, 1), 8099LL * 365 * 86400 * 1000000},
      {localTime(2024, 1, 1), 366LL * 86400 * 1000000 - 1},
      {localTime(2024, 3, 1), -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(show(addMicros(c.start, c.micros)), show(referenceAdd(c.start, c.micros)))
        << show(c.start) << " + " << c.micros;
  }
}

// A fresh backend installed under the services, as a run would have it.
class VirtualTime : public ::testing::Test {
 protected:
  // Each test must call this before it uses nowMs() or headless_, as both depend on screen_, which
  // is empty until then. The default date lies 100 ms before the end of a leap day.
  void start(std::vector<ScriptedKey> keys, int64_t stopAfterMs = 2000,
             LocalDateTime when = localTime(2024, 2, 29, 23, 59, 59, 90)) {
    // Without the reset, make_unique would build the new screen before the assignment destroyed
    // the old one, and both would exist for a moment.
    screen_.reset();  // one backend at a time
    screen_ = std::make_unique<HeadlessScreen>(when, std::move(keys), stopAfterMs, OpenScreen::No);
    headless_ = &screen_->headless();
  }
  int64_t nowMs() const { return screen_->nowMs(); }

  std::unique_ptr<HeadlessScreen> screen_;
  // Borrowed from screen_, so each start() must set it again.
  HeadlessPlatform* headless_ = nullptr;
};

// The last field is true for a Ctrl+Break; tests that need one write the whole entry out.
ScriptedKey key(int64_t atMs, uint8_t character, uint8_t scanCode = 0) {
  return {atMs, Keystroke{character, scanCode}, false};
}

TEST_F(VirtualTime, KeyTestWithoutKeyTakesOneMillisecond) {
  start({key(5, 'a')});
  for (int ms = 1; ms <= 4; ++ms) {
    EXPECT_FALSE(keyPressed());
    EXPECT_EQ(nowMs(), ms);
  }
  EXPECT_TRUE(keyPressed());  // the fifth millisecond brings the key
  EXPECT_EQ(nowMs(), 5);
  EXPECT_TRUE(keyPressed());  // a waiting key takes no time
  EXPECT_EQ(nowMs(), 5);
  EXPECT_EQ(readKey(), 'a');
  EXPECT_EQ(nowMs(), 5);
}

TEST_F(VirtualTime, KeysAtTheStartAreSeenAtOnceAndBreakEndsTheRead) {
  start({key(0, 'q'), {3, Keystroke{}, true}});
  EXPECT_TRUE(keyPressed());
  EXPECT_EQ(nowMs(), 0);
  EXPECT_EQ(readKey(), 'q');
  // A try block instead of EXPECT_THROW, because the exit code carried by the exception is checked
  // too.
  try {
    readKey();
    FAIL() << "Ctrl+Break should end the program";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 255);
  }
  EXPECT_EQ(nowMs(), 3);
}

TEST_F(VirtualTime, BlockingReadWaitsForTheNextKey) {
  // A character of 0 marks an extended key, which the program reads as two codes: 0 and then the
  // scan code.
  start({key(250, 0, 0x48), key(250, 'b'), key(900, 'c')});
  delayMs(10);
  EXPECT_EQ(readKey(), 0);
  EXPECT_EQ(nowMs(), 250);
  EXPECT_EQ(readKey(), 0x48);  // the scan code follows without delay
  EXPECT_EQ(readKey(), 'b');   // typed in the same millisecond
  EXPECT_EQ(nowMs(), 250);
  EXPECT_EQ(readKey(), 'c');
  EXPECT_EQ(nowMs(), 900);
  const std::vector<KeyRead>& reads = headless_->keyReads();
  // Three keys give four reads, since the extended key is logged once for each of its two codes.
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(reads[0].atMicros, 250000);
  EXPECT_EQ(reads[1].code, 0x48);
  EXPECT_EQ(reads[3].atMicros, 900000);
}

TEST_F(VirtualTime, KeysOfOneMillisecondFillTheBufferOfFifteen) {
  std::vector<ScriptedKey> keys;
  for (int i = 0; i < 20; ++i) keys.push_back(key(100, static_cast<uint8_t>('a' + i)));
  keys.push_back(key(300, 'z'));
  start(keys);
  // All twenty keys of millisecond 100 arrive while nothing reads, so 'p' to 't' find the buffer
  // full and are lost. Once it is empty, the failing key test takes a millisecond and ends the
  // loop below, long before 'z'.
  delayMs(200);
  std::string read;
  while (keyPressed() && nowMs() == 200) read += static_cast<char>(readKey());
  EXPECT_EQ(read, "abcdefghijklmno");
}

TEST_F(VirtualTime, RunStopsExactlyAtTheStopTime) {
  struct Case {
    const char* what;
    std::function<void()> act;
  };
  const std::vector<Case> cases = {
      {"a delay past the stop", [] { delayMs(5000); }},
      {"a delay to the stop, then a key test",
       [] {
         // With the 7 ms already spent this reaches 2000 exactly, which does not throw; the key
         // test then needs one more millisecond and does.
         delayMs(1993);
         keyPressed();
       }},
      {"key tests",
       [] {
         while (true) keyPressed();
       }},
      {"a read with no key left", [] { readKey(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    start({}, 2000);
    delayMs(7);
    std::vector<std::pair<int64_t, int64_t>> stretches;
    // Set after the first delay, so the recorded stretches begin at 7000 us.
    headless_->onAdvance = [&](int64_t from, int64_t to) { stretches.emplace_back(from, to); };
    EXPECT_THROW(c.act(), RunStopped);
    EXPECT_EQ(headless_->nowMicros(), 2000000);
    ASSERT_FALSE(stretches.empty());
    EXPECT_EQ(stretches.front().first, 7000);
    EXPECT_EQ(stretches.back().second, 2000000);
    // Each stretch must begin where the one before it ended. With both ends checked above, this
    // shows that the time was covered without gap or overlap.
    for (std::size_t i = 1; i < stretches.size(); ++i) {
      ASSERT_EQ(stretches[i].first, stretches[i - 1].second) << "stretch " << i;
    }
  }
}

TEST_F(VirtualTime, TheStopInstantIsLivedThrough) {
  start({key(2000, 'a')}, 2000);
  delayMs(2000);              // reaching the stop does not end the run
  EXPECT_TRUE(keyPressed());  // a key typed at the stop is seen
  EXPECT_EQ(readKey(), 'a');
  EXPECT_THROW(readKey(), RunStopped);
  EXPECT_EQ(headless_->nowMicros(), 2000000);
}

TEST_F(VirtualTime, ZeroSecondsStopsAtTheFirstWait) {
  start({key(0, 'a')}, 0);
  EXPECT_TRUE(keyPressed());  // a key at the start is still seen
  readKey();
  // A key test without a key would take a millisecond, which lies past the stop, so it throws and
  // the clock stays at 0.
  EXPECT_THROW(keyPressed(), RunStopped);
  EXPECT_EQ(headless_->nowMicros(), 0);
}

TEST_F(VirtualTime, ClockAndSpeakerFollowTheVirtualTime) {
  start({}, 5000);
  EXPECT_EQ(show(headless_->localDateTime()), "2024-02-29 (4) 23:59:59.90");
  tone(440);
  // 100 ms after 23:59:59.90 is midnight exactly, so date, weekday and time all roll over
  // together.
  delayMs(100);
  const CalendarDate date = readDate();
  const TimeOfDay time = readTime();
  EXPECT_EQ(date.year, 2024);
  EXPECT_EQ(date.month, 3);
  EXPECT_EQ(date.day, 1);
  EXPECT_EQ(date.dayOfWeek, 5);
  EXPECT_EQ(time.hour, 0);
  EXPECT_EQ(time.second, 0);
  EXPECT_EQ(time.hundredths, 0);
  silence();
  const std::vector<SpeakerChange>& log = headless_->speakerLog();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].atMicros, 0);
  // Integer division: 1193181 / 440 is cut to 2711. Silence is logged below as divisor 0.
  EXPECT_EQ(log[0].divisor, 1193181u / 440);
  EXPECT_EQ(log[0].requestedHz, 440u);
  EXPECT_EQ(log[1].atMicros, 100000);
  EXPECT_EQ(log[1].divisor, 0u);
}

TEST_F(VirtualTime, TypedKeysCountFromWhenTheyAreTypedAndMeetTheScriptedOnes) {
  start({key(300, 's')});
  delayMs(100);
  // Typed at 100 ms, these fall due at 100, 250 and 500 ms, so the scripted 's' at 300 comes
  // between 'b' and the break.
  headless_->typeKeys({key(0, 'a'), key(150, 'b'), {400, Keystroke{}, true}});
  EXPECT_EQ(readKey(), 'a');
  EXPECT_EQ(nowMs(), 100);
  EXPECT_EQ(readKey(), 'b');  // a blocking read wakes for a typed key too
  EXPECT_EQ(nowMs(), 250);
  EXPECT_EQ(readKey(), 's');
  EXPECT_EQ(nowMs(), 300);
  try {
    readKey();
    FAIL() << "a typed <Break> should end the program";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.exitCode, 255);
  }
  EXPECT_EQ(nowMs(), 500);
}

TEST_F(VirtualTime, WallClockPacingHoldsTheTimeAndTypesKeysWhileItWaits) {
  start({}, 2000);
  headless_->setPacing(Pacing::WallClock);
  int waits = 0;
  headless_->onWallWait = [&](int64_t timeoutNanos) {
    EXPECT_GT(timeoutNanos, 0);
    // Typed in the first wait only, and due 20 ms after that moment.
    if (waits++ == 0) headless_->typeKeys({key(20, 'w')});
    // Sleeps 2 ms at most, so one wait may return before its timeout and the hook is called again.
    // The cap also keeps the value below the full second that nanosleep refuses.
    const timespec pause{0, std::min<long>(timeoutNanos, 2'000'000)};
    nanosleep(&pause, nullptr);
  };
  const int64_t wallStart = systemMonotonicNanos();
  keyPressed();  // the picture of time 0 stands: the wall clock starts
  EXPECT_EQ(readKey(), 'w');
  // Only lower bounds: a slow machine takes longer, never shorter.
  EXPECT_GE(systemMonotonicNanos() - wallStart, 20'000'000);
  EXPECT_GE(nowMs(), 20);
  EXPECT_GT(waits, 0);
}

}  // namespace
