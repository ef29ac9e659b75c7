// Days of the running clock in virtual time: every second's fields, boxes, tone and memory checked.
//
// Each case runs the program headless from a few hours before one calendar
// event (a year end, 29 February, the month ends after it and after a
// common February) with the time signal on, a key every three minutes and
// the sweeps at seconds 0 and 30 as the clock plays them. At 0.95 s into
// every second it compares the ProgramState's clock fields and the eight
// drawn clock boxes with a computation from <chrono>, and checks that the
// second before held exactly one time-signal tone of the right pitch and
// length and that the heap holds no more than after the first minute.
// At 0.4 s into seconds 0 and 30 the sweep must stand in its bar, and at
// 0.95 s the bar must be plain again.
//
// MIRANOX_SOAK_DAYS sets the program time of all cases together (default 1,
// the CI run; 7 for the full soak), shared out evenly among them.
#include <gtest/gtest.h>
#include <malloc.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "gfx/graphics.h"
#include "headless/headless_platform.h"
#include "miranox.h"
#include "platform.h"
#include "program_state.h"
#include "services/speaker.h"
#include "support/card_layout.h"
#include "support/headless_screen.h"

// Live heap bytes, kept by the global allocation functions of this test
// program, so the soak can tell whether memory grows with time.
namespace {
std::atomic<int64_t> gLiveHeapBytes{0};

void* allocate(std::size_t size, std::size_t alignment = 0) noexcept {
  if (size == 0) size = 1;
  void* p = nullptr;
  if (alignment > alignof(std::max_align_t)) {
    if (::posix_memalign(&p, alignment, size) != 0) p = nullptr;
  } else {
    p = std::malloc(size);
  }
  if (p != nullptr)
    gLiveHeapBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)),
                             std::memory_order_relaxed);
  return p;
}

void* allocateOrThrow(std::size_t size, std::size_t alignment = 0) {
  void* p = allocate(size, alignment);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  gLiveHeapBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}
}  // namespace

// Every form of the global allocation functions, so that each allocation is
// counted and freed by the same pair.
void* operator new(std::size_t size) { return allocateOrThrow(size); }
void* operator new[](std::size_t size) { return allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new(std::size_t size, std::align_val_t align) {
  return allocateOrThrow(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return allocateOrThrow(size, static_cast<std::size_t>(align));
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
  return allocate(size, static_cast<std::size_t>(align));
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

namespace {

using namespace std::chrono;

constexpr int64_t kMicrosPerSecond = 1'000'000;
// Where in each second the checks look: after the drawing (at 0.00 s plus
// its 100 ms wait), the longest time-signal tone (250 ms) and the sweep.
constexpr int64_t kCheckOffsetMicros = 950'000;
// At seconds 0 and 30 the sweep follows the drawing (100 ms) and the
// time signal's long tone (250 ms) and lasts about 336 ms, so at 0.4 s its
// chords stand in the bar, with the time signal on or off.
constexpr int64_t kSweepCheckOffsetMicros = 400'000;
// Keys: the time signal at 1.5 s, then one key every three minutes, half a
// second off the full second so that none falls into a drawing.
constexpr int64_t kTimeSignalKeyMs = 1500;
constexpr int64_t kKeyEveryMs = 180'000;
constexpr int64_t kKeyOffsetMs = 37'500;
// Keys that change only the palette, and the time signal again: none of
// them touches the clock's pixels or its one tone a second.
constexpr std::array<char, 10> kSoakKeys = {'c', 'd', 'l', 'w', 'i', 't', 'r', 'g', 'b', 'c'};
// The heap may move by this much after the first minute, no more.
constexpr int64_t kHeapSlackBytes = 4096;
constexpr int64_t kHeapBaselineSecond = 60;
constexpr std::size_t kMaxReportedFaults = 8;

using Box = ClockBoxIndex;

// How many pixels of the bar are not of its colour.
int barPixelsOff(const Framebuffer& fb, const ColourBar& bar) {
  int off = 0;
  for (int y = kBarTop; y < kBarBottom + 1; ++y)
    for (int x = bar.left; x < bar.left + kBarWidth; ++x) off += fb.at(x, y) != bar.colour;
  return off;
}
constexpr std::array<const char*, 7> kWeekdayNames = {"Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"};

// The clock as it should read, worked out with <chrono>.
struct Expected {
  int year, month, day;
  int isoWeekday;  // Monday 1 .. Sunday 7
  int hour, minute, second;
  int week;
  bool leapYear;
};

// The week rule of the clock: weeks run Monday to Sunday and week 1 holds
// the first Thursday; January days before week 1 count as week 53 when
// 1 January is a Friday, else 52; December days in the next year's week 1
// count as week 1.
sys_days mondayOfWeekOne(int year) {
  const sys_days jan4 = sys_days{std::chrono::year{year} / January / 4};
  return jan4 - days{weekday{jan4}.iso_encoding() - 1};
}

int weekOf(sys_days date, int year) {
  if (date < mondayOfWeekOne(year)) {
    return weekday{sys_days{std::chrono::year{year} / January / 1}} == Friday ? 53 : 52;
  }
  if (date >= mondayOfWeekOne(year + 1)) return 1;
  return static_cast<int>((date - mondayOfWeekOne(year)).count() / 7 + 1);
}

Expected expectedAt(sys_seconds when) {
  const sys_days date = floor<days>(when);
  const year_month_day ymd{date};
  const hh_mm_ss<seconds> time{when - date};
  Expected e{};
  e.year = static_cast<int>(ymd.year());
  e.month = static_cast<int>(static_cast<unsigned>(ymd.month()));
  e.day = static_cast<int>(static_cast<unsigned>(ymd.day()));
  e.isoWeekday = static_cast<int>(weekday{date}.iso_encoding());
  e.hour = static_cast<int>(time.hours().count());
  e.minute = static_cast<int>(time.minutes().count());
  e.second = static_cast<int>(time.seconds().count());
  e.week = weekOf(date, e.year);
  e.leapYear = e.year % 4 == 0;  // the clock's own rule, right for 1901..2099
  return e;
}

std::string boxText(Box box, const Expected& e) {
  switch (box) {
    case kWeek:
      return twoDigits(e.week);
    case kWeekday:
      return kWeekdayNames[e.isoWeekday - 1];
    case kYear:
      return std::to_string(e.year);
    case kMonth:
      return twoDigits(e.month);
    case kDay:
      return twoDigits(e.day);
    case kHour:
      return twoDigits(e.hour);
    case kMinute:
      return twoDigits(e.minute);
    case kSecond:
      return twoDigits(e.second);
    case kClockBoxCount:
      break;
  }
  return "";
}

// The pixels of one box.
std::vector<uint8_t> boxPixels(const Framebuffer& fb, const ClockBox& row) {
  std::vector<uint8_t> pixels;
  pixels.reserve(static_cast<std::size_t>((row.x2 - row.x1 + 1) * (row.y2 - row.y1 + 1)));
  for (int y = row.y1; y <= row.y2; ++y)
    for (int x = row.x1; x <= row.x2; ++x) pixels.push_back(fb.at(x, y));
  return pixels;
}

bool boxMatches(const Framebuffer& fb, const ClockBox& row, const std::vector<uint8_t>& expected) {
  const int width = row.x2 - row.x1 + 1;
  for (int y = row.y1; y <= row.y2; ++y) {
    const uint8_t* line = &fb.pixels[static_cast<std::size_t>(y * kScreenWidth + row.x1)];
    if (std::memcmp(line, &expected[static_cast<std::size_t>((y - row.y1) * width)], width) != 0)
      return false;
  }
  return true;
}

// How each box looks with each text it can hold: a black box with the text
// drawn bold (twice, the second time a pixel to the right), made once
// before a run on a screen of its own.
class BoxImages {
 public:
  explicit BoxImages(const std::vector<int>& years) {
    HeadlessScreen scratch(LocalDateTime{}, {}, 1000);
    for (int week = 1; week <= 53; ++week) add(kWeek, twoDigits(week));
    for (const char* name : kWeekdayNames) add(kWeekday, name);
    for (int year : years) add(kYear, std::to_string(year));
    for (int month = 1; month <= 12; ++month) add(kMonth, twoDigits(month));
    for (int day = 1; day <= 31; ++day) add(kDay, twoDigits(day));
    for (int hour = 0; hour < 24; ++hour) add(kHour, twoDigits(hour));
    for (int minute = 0; minute < 60; ++minute) add(kMinute, twoDigits(minute));
    for (int second = 0; second < 60; ++second) add(kSecond, twoDigits(second));
  }

  const std::vector<uint8_t>* find(Box box, const std::string& text) const {
    const auto it = images_[box].find(text);
    return it == images_[box].end() ? nullptr : &it->second;
  }

 private:
  void add(Box box, const std::string& text) {
    const ClockBox& row = kClockBoxes[box];
    setfillstyle(kSolidFill, 0);
    bar(0, 0, kScreenWidth - 1, kScreenHeight - 1);
    settextstyle(kSmallFont, kHorizontalText, kClockTextSize);
    setcolor(row.colour);
    outtextxy(row.textX, row.textY, text.c_str());
    outtextxy(row.textX + 1, row.textY, text.c_str());
    images_[box][text] = boxPixels(framebuffer(), row);
  }

  std::array<std::map<std::string, std::vector<uint8_t>>, kClockBoxCount> images_;
};

// The time-signal tones that started in one second.
struct SecondOfSound {
  int64_t second = -1;
  int tones = 0;
  unsigned hz = 0;
  int64_t toneAtMicros = 0;
  int64_t silenceAtMicros = -1;
};

struct Segment {
  const char* name;
  LocalDateTime event;  // the calendar event the run crosses
};

LocalDateTime at(int year, int month, int day) {
  LocalDateTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  return addMicros(t, 0);
}

// clang-format off
const std::array<Segment, 4> kSegments = {{
  // name                             event            the midnight it crosses
  {"YearEndIntoWeek53",               at(2027, 1, 1)},  // Thursday to Friday; 1 January in week 53
  {"Into29February",                  at(2028, 2, 29)},  // Monday to Tuesday
  {"MonthEndAfter29February",         at(2028, 3, 1)},   // Tuesday to Wednesday
  {"MonthEndAfter28FebruarySunToMon", at(2027, 3, 1)},   // Sunday to Monday; week 8 to 9
}};
// clang-format on

int64_t soakSecondsPerSegment() {
  double days = 1.0;
  if (const char* text = std::getenv("MIRANOX_SOAK_DAYS")) days = std::atof(text);
  if (days <= 0) days = 1.0;
  return static_cast<int64_t>(days * 86400 / kSegments.size());
}

sys_seconds toSysSeconds(const LocalDateTime& t) {
  return sys_days{std::chrono::year{t.year} / t.month / t.day} + hours{t.hour} + minutes{t.minute} +
         seconds{t.second};
}

LocalDateTime fromSysSeconds(sys_seconds when) {
  const sys_days date = floor<days>(when);
  const year_month_day ymd{date};
  LocalDateTime t =
      at(static_cast<int>(ymd.year()), static_cast<int>(static_cast<unsigned>(ymd.month())),
         static_cast<int>(static_cast<unsigned>(ymd.day())));
  return addMicros(t, duration_cast<microseconds>(when - date).count());
}

void PrintTo(const Segment& segment, std::ostream* out) { *out << segment.name; }

class Soak : public ::testing::TestWithParam<Segment> {};

TEST_P(Soak, EverySecondReadsBackWithOneToneAndFlatMemory) {
  const int64_t runSeconds = soakSecondsPerSegment();
  const sys_seconds startTime = toSysSeconds(GetParam().event) - seconds{runSeconds / 4};
  const LocalDateTime start = fromSysSeconds(startTime);

  std::vector<int> years;
  for (int year = start.year; year <= start.year + 1 + static_cast<int>(runSeconds / (365 * 86400));
       ++year) {
    years.push_back(year);
  }
  const BoxImages images(years);

  std::vector<ScriptedKey> keys;
  keys.push_back({kTimeSignalKeyMs, Keystroke{'t', 0}});
  for (int64_t ms = kKeyOffsetMs, i = 0; ms < runSeconds * 1000; ms += kKeyEveryMs, ++i) {
    keys.push_back({ms, Keystroke{static_cast<uint8_t>(kSoakKeys[i % kSoakKeys.size()]), 0}});
  }
  HeadlessScreen screen(start, keys, runSeconds * 1000 + kCheckOffsetMicros / 1000 + 1,
                        OpenScreen::No);
  HeadlessPlatform& headless = screen.headless();
  headless.setEventLog(EventLog::Drop);

  std::vector<std::string> faults;
  faults.reserve(kMaxReportedFaults + 1);
  const auto fault = [&](int64_t second, const std::string& what) {
    if (faults.size() < kMaxReportedFaults) {
      const Expected e = expectedAt(startTime + seconds{second});
      faults.push_back("at " + std::to_string(e.year) + "-" + twoDigits(e.month) + "-" +
                       twoDigits(e.day) + " " + twoDigits(e.hour) + ":" + twoDigits(e.minute) +
                       ":" + twoDigits(e.second) + ": " + what);
    }
  };

  std::array<SecondOfSound, 4> sound{};
  headless.onSpeaker = [&](const SpeakerChange& change) {
    const int64_t second = change.atMicros / kMicrosPerSecond;
    SecondOfSound& slot = sound[second % sound.size()];
    if (slot.second != second) slot = SecondOfSound{second};
    if (change.divisor != 0) {
      if (++slot.tones == 1) {
        slot.hz = change.requestedHz;
        slot.toneAtMicros = change.atMicros;
      }
    } else if (slot.tones > 0) {
      slot.silenceAtMicros = change.atMicros;
    }
  };

  // The second whose tone is checked next: the first whole second after
  // the time signal was switched on.
  const int64_t firstToneSecond = kTimeSignalKeyMs / 1000 + 1;
  int64_t nextCheck = 1;
  int64_t heapBaseline = 0;
  int64_t heapPeak = 0;
  int64_t checkedSeconds = 0;

  const auto checkSound = [&](int64_t second) {
    const SecondOfSound& slot = sound[second % sound.size()];
    const Expected e = expectedAt(startTime + seconds{second});
    const unsigned hz = e.second == 0 ? 1000 : 400;
    const int64_t lengthMicros = e.second % 10 == 0 ? 250'000 : 15'000;
    if (slot.second != second || slot.tones != 1) {
      fault(second, std::to_string(slot.second == second ? slot.tones : 0) + " tones instead of 1");
    } else if (slot.hz != hz) {
      fault(second, "tone of " + std::to_string(slot.hz) + " Hz instead of " + std::to_string(hz));
    } else if (slot.silenceAtMicros - slot.toneAtMicros != lengthMicros) {
      fault(second, "tone of " + std::to_string(slot.silenceAtMicros - slot.toneAtMicros) +
                        " us instead of " + std::to_string(lengthMicros));
    }
  };

  const auto checkSecond = [&](int64_t second) {
    ++checkedSeconds;
    const Expected e = expectedAt(startTime + seconds{second});
    // The fields as the last pass read them; Sunday reads as 0 there.
    const bool fieldsRight =
        state.year == e.year && state.month == e.month && state.day == e.day &&
        state.hour == e.hour && state.minute == e.minute && state.second == e.second &&
        state.dayOfWeek == e.isoWeekday % 7 && state.weekNumber == e.week &&
        state.leapYear == (e.leapYear ? 1 : 0) && state.hundredths >= 90 &&
        state.hundredths <= 95 && state.clockMode == ClockMode::On &&
        state.soundMode == (second * 1000 + kCheckOffsetMicros / 1000 >= kTimeSignalKeyMs
                                ? SoundMode::TimeSignal
                                : SoundMode::Off);
    if (!fieldsRight) {
      fault(second,
            "state reads " + std::to_string(state.year) + "-" + twoDigits(state.month) + "-" +
                twoDigits(state.day) + " " + twoDigits(state.hour) + ":" + twoDigits(state.minute) +
                ":" + twoDigits(state.second) + "." + twoDigits(state.hundredths) + " weekday " +
                std::to_string(state.dayOfWeek) + " week " + std::to_string(state.weekNumber) +
                " leap " + std::to_string(state.leapYear) + " sound mode " +
                std::to_string(static_cast<int>(state.soundMode)));
    }
    for (int box = 0; box < kClockBoxCount; ++box) {
      const std::vector<uint8_t>* image =
          images.find(static_cast<Box>(box), boxText(static_cast<Box>(box), e));
      if (image == nullptr || !boxMatches(framebuffer(), kClockBoxes[box], *image)) {
        fault(second, std::string("the ") + kClockBoxes[box].name + " box does not show " +
                          boxText(static_cast<Box>(box), e));
      }
    }
    if (e.second % 30 == 0 &&
        barPixelsOff(framebuffer(), e.second == 0 ? kRedBar : kCyanBar) != 0) {
      fault(second, "the sweep's bar is not plain again");
    }
    if (second - 1 >= firstToneSecond) checkSound(second - 1);
    const int64_t heap = gLiveHeapBytes.load(std::memory_order_relaxed);
    if (second == kHeapBaselineSecond) heapBaseline = heap;
    if (second > kHeapBaselineSecond) {
      heapPeak = std::max(heapPeak, heap);
      if (heap > heapBaseline + kHeapSlackBytes) {
        fault(second, "heap holds " + std::to_string(heap) + " bytes, " +
                          std::to_string(heapBaseline) + " after the first minute");
      }
    }
  };

  // At 0.4 s into seconds 0 and 30 the sweep must be running.
  int64_t nextSweepCheck = 0;
  int64_t sweepsSeen = 0;
  const auto checkSweep = [&](int64_t second) {
    const int secondOfMinute = expectedAt(startTime + seconds{second}).second;
    if (secondOfMinute % 30 != 0) return;
    if (barPixelsOff(framebuffer(), secondOfMinute == 0 ? kRedBar : kCyanBar) == 0) {
      fault(second, "no sweep in the bar");
    } else {
      ++sweepsSeen;
    }
  };

  headless.onAdvance = [&](int64_t fromMicros, int64_t toMicros) {
    while (nextSweepCheck * kMicrosPerSecond + kSweepCheckOffsetMicros < toMicros) {
      if (nextSweepCheck * kMicrosPerSecond + kSweepCheckOffsetMicros >= fromMicros &&
          faults.size() < kMaxReportedFaults) {
        checkSweep(nextSweepCheck);
      }
      ++nextSweepCheck;
    }
    // The screen and state stand as they are during [from, to): every
    // check point in there sees them.
    while (nextCheck * kMicrosPerSecond + kCheckOffsetMicros < toMicros) {
      if (nextCheck * kMicrosPerSecond + kCheckOffsetMicros >= fromMicros &&
          faults.size() < kMaxReportedFaults) {
        checkSecond(nextCheck);
      }
      ++nextCheck;
    }
  };

  try {
    runMiranox({});
    ADD_FAILURE() << "the program ended before the run's time was up";
  } catch (const RunStopped&) {
  }

  for (const std::string& text : faults) ADD_FAILURE() << text;
  EXPECT_EQ(checkedSeconds, runSeconds) << "seconds checked";
  EXPECT_GE(sweepsSeen, runSeconds / 30) << "sweeps seen";
  EXPECT_LE(heapPeak, heapBaseline + kHeapSlackBytes);
  std::printf(
      "%lld s from %04d-%02d-%02d %02d:%02d:%02d checked, %lld sweeps; heap %lld bytes after the "
      "first "
      "minute, peak %lld\n",
      static_cast<long long>(checkedSeconds), start.year, start.month, start.day, start.hour,
      start.minute, start.second, static_cast<long long>(sweepsSeen),
      static_cast<long long>(heapBaseline), static_cast<long long>(heapPeak));
}

INSTANTIATE_TEST_SUITE_P(CalendarEvents, Soak, ::testing::ValuesIn(kSegments),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
