// Full redraws that end near a boundary: the strip then shows what a fresh card shows, and every
// second sounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "card_regions.h"
#include "clock.h"
#include "services/keyboard.h"
#include "services/timing.h"
#include "support/card_layout.h"
#include "support/pixels.h"
#include "support/program_run.h"
#include "support/program_screen.h"
#include "support/scripted_keys.h"

namespace {

// The red bar, where the sweep at second 0 runs.
constexpr CardBox kRedBarBox = barBox(kRedBar);

// The boxes of the hour, minute and second fields. The rest of the strip
// changes only with the date.
constexpr std::array<ClockBox, 3> kTimeBoxes = {kClockBoxes[kHour], kClockBoxes[kMinute],
                                                kClockBoxes[kSecond]};

constexpr unsigned kMinuteToneHz = 1000;
constexpr unsigned kSecondToneHz = 400;

// The pixels of a region, row by row.
using Pixels = std::vector<uint8_t>;

Pixels pixelsOf(const Framebuffer& fb, ScreenBox r) {
  Pixels out;
  out.reserve(static_cast<std::size_t>((r.x2 - r.x1 + 1) * (r.y2 - r.y1 + 1)));
  for (int y = r.y1; y <= r.y2; ++y) {
    const uint8_t* row = &fb.pixels[static_cast<std::size_t>(y * kScreenWidth + r.x1)];
    out.insert(out.end(), row, row + (r.x2 - r.x1 + 1));
  }
  return out;
}

// Puts the image of `box`, a region inside the strip, into an image of the strip.
void placeBox(ScreenBox box, const Pixels& image, Pixels* strip) {
  const int stripWidth = kClockStrip.x2 - kClockStrip.x1 + 1;
  const int boxWidth = box.x2 - box.x1 + 1;
  for (int y = box.y1; y <= box.y2; ++y) {
    const std::size_t at =
        static_cast<std::size_t>((y - kClockStrip.y1) * stripWidth + box.x1 - kClockStrip.x1);
    std::memcpy(&(*strip)[at], &image[static_cast<std::size_t>((y - box.y1) * boxWidth)],
                static_cast<std::size_t>(boxWidth));
  }
}

int differingPixels(const Pixels& a, const Pixels& b) {
  if (a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0) return 0;
  int count = 0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) count += a[i] != b[i];
  return count + static_cast<int>(a.size() > b.size() ? a.size() - b.size() : b.size() - a.size());
}

// Follows a run through callbacks on every step of its time and every
// speaker change.
struct Watch {
  std::function<void(int64_t fromMicros, int64_t toMicros)> onAdvance = [](int64_t, int64_t) {};
  std::function<void(const SpeakerChange&)> onSpeaker = [](const SpeakerChange&) {};
};

ProgramResult render(LocalDateTime start, int64_t stopAfterMs, std::vector<ScriptedKey> keys = {},
                     Watch* watch = nullptr, EventLog eventLog = EventLog::Keep) {
  ProgramRun run;
  run.start = start;
  run.keys = std::move(keys);
  run.stopAfterMs = stopAfterMs;
  if (watch != nullptr) {
    run.onAdvance = watch->onAdvance;
    run.onSpeaker = watch->onSpeaker;
  }
  run.eventLog = eventLog;
  return runProgram(run);
}

// A card started at `moment`, just after its first drawing.
ProgramResult freshCard(LocalDateTime moment) { return render(moment, 50); }

// How long the help pages take from the key that closes them to the full
// redraw they ask for: the closing animation.
int64_t helpPagesClosingMs() {
  constexpr int64_t kCloseAtMs = 3000;
  int64_t closedAtMs = -1;
  Watch watch;
  watch.onAdvance = [&](int64_t fromMicros, int64_t) {
    if (closedAtMs < 0 && fromMicros >= kCloseAtMs * 1000 && state.fullRedraw == 1) {
      closedAtMs = fromMicros / 1000;
    }
  };
  render(localTime(2024, 5, 6, 12, 0, 0), kCloseAtMs + 2000,
         {extended(200, kScanF1), typed(kCloseAtMs, 'x')}, &watch);
  return closedAtMs - kCloseAtMs;
}

// The tone the time signal gives a second, as "<Hz> Hz <length> ms": 1000 Hz
// at the full minute, 250 ms at every tenth second, else a 15 ms tick.
std::string signalOf(int secondOfMinute) {
  const unsigned hz = secondOfMinute == 0 ? kMinuteToneHz : kSecondToneHz;
  return std::to_string(hz) + " Hz " + (secondOfMinute % 10 == 0 ? "250" : "15") + " ms";
}

std::string heardSignal(const SpeakerChange& on, const SpeakerChange& off) {
  return std::to_string(on.requestedHz) + " Hz " +
         std::to_string((off.atMicros - on.atMicros) / 1000) + " ms";
}

// Whether a speaker change starts a time-signal tone. The panels' sweep
// tones never take its two pitches.
bool startsTimeSignalTone(const SpeakerChange& change) {
  return change.divisor != 0 &&
         (change.requestedHz == kMinuteToneHz || change.requestedHz == kSecondToneHz);
}

struct Tone {
  std::string signal;  // as signalOf gives it
  int64_t atMs;
};

// The time-signal tones of a speaker log, each ended by silence.
std::vector<Tone> timeSignalTones(const std::vector<SpeakerChange>& speaker) {
  std::vector<Tone> tones;
  for (std::size_t i = 0; i + 1 < speaker.size(); ++i) {
    if (startsTimeSignalTone(speaker[i]) && speaker[i + 1].divisor == 0) {
      tones.push_back({heardSignal(speaker[i], speaker[i + 1]), speaker[i].atMicros / 1000});
    }
  }
  return tones;
}

enum class Trigger { Plus, HelpPagesClosing };

struct Boundary {
  const char* name;
  LocalDateTime at;
};

// clang-format off
const std::array<Boundary, 6> kBoundaries = {{
  {"second",    localTime(2024, 5, 6, 12, 34, 57)},
  {"minute",    localTime(2024, 5, 6, 12, 35,  0)},
  {"hour",      localTime(2024, 5, 6, 13,  0,  0)},
  {"midnight",  localTime(2024, 5, 6,  0,  0,  0)},  // Sunday to Monday, week 18 to 19
  {"month end", localTime(2024, 6, 1,  0,  0,  0)},
  {"year end",  localTime(2025, 1, 1,  0,  0,  0)},
}};
// clang-format on

// How many hundredths before the boundary the full redraw starts: too late
// for the next second's drawing window, or early enough for it.
constexpr std::array<int, 3> kHundredthsBefore = {1, 4, 8};

// Each run starts this long before its boundary; the strip is compared
// half a second and 1.4 seconds after it.
constexpr int64_t kLeadMs = 4000;
constexpr int64_t kRunMs = kLeadMs + 1500;
constexpr std::array<int64_t, 2> kLooksAfterMs = {500, 1400};

// What a run near a boundary showed: the strip at each look, its time-signal
// tones, and the runs of the sweep in one bar after the redraw.
struct NearBoundary {
  std::array<Pixels, kLooksAfterMs.size()> strips;
  std::vector<Tone> tones;
  int sweeps = 0;
  int64_t sweepFromMs = -1;
  int64_t sweepToMs = -1;
};

NearBoundary runNearBoundary(const LocalDateTime& boundary, std::vector<ScriptedKey> keys,
                             int64_t redrawAtMs, const Pixels& plainBar,
                             CardBox barBox = kRedBarBox) {
  NearBoundary seen;
  bool sweeping = false;
  uint64_t generation = 0;
  Watch watch;
  watch.onAdvance = [&](int64_t fromMicros, int64_t toMicros) {
    for (std::size_t i = 0; i < kLooksAfterMs.size(); ++i) {
      const int64_t lookMicros = (kLeadMs + kLooksAfterMs[i]) * 1000;
      if (fromMicros <= lookMicros && lookMicros < toMicros) {
        seen.strips[i] = pixelsOf(framebuffer(), kClockStrip);
      }
    }
    if (fromMicros < redrawAtMs * 1000 || framebuffer().pixelGeneration == generation) return;
    generation = framebuffer().pixelGeneration;
    const bool swept = pixelsOf(framebuffer(), barBox) != plainBar;
    if (swept && !sweeping) {
      ++seen.sweeps;
      seen.sweepFromMs = fromMicros / 1000;
    }
    if (!swept && sweeping) seen.sweepToMs = fromMicros / 1000;
    sweeping = swept;
  };
  ProgramResult run = render(addMicros(boundary, -kLeadMs * 1000), kRunMs, std::move(keys), &watch);
  seen.tones = timeSignalTones(run.speaker);
  return seen;
}

TEST(ClockBoundaries, FullRedrawJustBeforeABoundaryLeavesNoStaleFieldAndNoSilentSecond) {
  const int64_t closingMs = helpPagesClosingMs();
  ASSERT_GT(closingMs, 0);
  for (const Boundary& boundary : kBoundaries) {
    std::array<Pixels, kLooksAfterMs.size()> freshStrips;
    Pixels plainRedBar;
    for (std::size_t i = 0; i < kLooksAfterMs.size(); ++i) {
      ProgramResult fresh = freshCard(addMicros(boundary.at, kLooksAfterMs[i] * 1000));
      freshStrips[i] = pixelsOf(fresh.screen, kClockStrip);
      plainRedBar = pixelsOf(fresh.screen, kRedBarBox);
    }
    const int boundarySecond = boundary.at.second;
    for (Trigger trigger : {Trigger::Plus, Trigger::HelpPagesClosing}) {
      for (int hundredths : kHundredthsBefore) {
        for (bool timeSignal : {false, true}) {
          const std::string where = std::string(boundary.name) +
                                    (trigger == Trigger::Plus ? ", + " : ", help pages closed ") +
                                    std::to_string(hundredths) + " hundredths before" +
                                    (timeSignal ? ", time signal" : "");
          const int64_t redrawAtMs = kLeadMs - 10 * hundredths;
          std::vector<ScriptedKey> keys;
          if (timeSignal) keys.push_back(typed(0, 't'));
          if (trigger == Trigger::Plus) {
            keys.push_back(typed(redrawAtMs, '+'));
          } else {
            keys.push_back(extended(200, kScanF1));
            keys.push_back(typed(redrawAtMs - closingMs, 'x'));
          }
          const NearBoundary seen = runNearBoundary(boundary.at, keys, redrawAtMs, plainRedBar);

          for (std::size_t i = 0; i < kLooksAfterMs.size(); ++i) {
            EXPECT_EQ(differingPixels(seen.strips[i], freshStrips[i]), 0)
                << where << ": strip " << kLooksAfterMs[i] << " ms after the boundary";
          }

          // Every second from the one the full redraw read has its tone;
          // after `+` that second has a second one, as after every full
          // redraw. The help pages hid the seconds before it.
          std::vector<std::string> expected;
          if (timeSignal) {
            const int firstSecond = trigger == Trigger::Plus ? -3 : -1;
            for (int s = firstSecond; s <= 1; ++s) {
              expected.push_back(signalOf((boundarySecond + s + 60) % 60));
              if (s == -1 && trigger == Trigger::Plus) expected.push_back(expected.back());
            }
          }
          std::vector<std::string> heard;
          for (const Tone& tone : seen.tones) heard.push_back(tone.signal);
          ASSERT_EQ(heard, expected) << where;
          // The boundary's second and the next sound inside themselves.
          if (timeSignal) {
            const int64_t boundaryToneMs = seen.tones[seen.tones.size() - 2].atMs;
            const int64_t nextToneMs = seen.tones.back().atMs;
            EXPECT_TRUE(boundaryToneMs >= kLeadMs && boundaryToneMs < kLeadMs + 1000)
                << where << ": tone at " << boundaryToneMs << " ms";
            EXPECT_TRUE(nextToneMs >= kLeadMs + 1000 && nextToneMs < kLeadMs + 2000)
                << where << ": tone at " << nextToneMs << " ms";
          }

          // The sweep of second 0 plays once, inside that second, when the
          // first pass after the redraw's drawing (and tick) reads the first
          // tenth of it; a later pass draws the second but plays no sweep.
          const int64_t nextPassMs = redrawAtMs + 100 + (timeSignal ? 15 : 0);
          if (boundarySecond == 0 && nextPassMs < kLeadMs + 100) {
            EXPECT_EQ(seen.sweeps, 1) << where;
            EXPECT_TRUE(seen.sweepFromMs >= kLeadMs && seen.sweepToMs > seen.sweepFromMs &&
                        seen.sweepToMs <= kLeadMs + 1000)
                << where << ": sweep from " << seen.sweepFromMs << " to " << seen.sweepToMs
                << " ms";
          } else {
            EXPECT_EQ(seen.sweeps, 0) << where;
          }
        }
      }
    }
  }
}

// The sweeps of seconds 0 and 30 play only in the first tenth of their
// second: a first pass that comes later draws the second (the drawing's
// 100 ms) but plays no sweep (42 or 41 steps of 8 ms).
struct LateSweepCase {
  int second, hundredths;
  bool sweeps;
};

// clang-format off
constexpr std::array<LateSweepCase, 6> kLateSweepCases = {{
  { 0,  9, true},   // in the window
  { 0, 10, false},  // just after it
  { 0, 55, false},  // a sweep would still fit in the second
  {30,  9, true},
  {30, 10, false},
  {30, 56, false},
}};
// clang-format on

TEST(ClockBoundaries, LateFirstPassDrawsTheSecondButPlaysNoSweep) {
  for (const LateSweepCase& c : kLateSweepCases) {
    const int minuteBefore = c.second == 0 ? 34 : 35;
    const int secondBefore = (c.second + 59) % 60;
    ProgramScreen screen(localTime(2024, 5, 6, 12, minuteBefore, secondBefore, 50));
    state.clockMode = ClockMode::On;
    state.fullRedraw = 1;
    clockTick();  // draws the second before, until .60
    delayMs(static_cast<unsigned>(400 + 10 * c.hundredths));
    const int64_t passFromMs = screen.nowMs();
    clockTick();
    const int64_t sweepMs = c.sweeps ? 8 * (c.second == 0 ? 42 : 41) : 0;
    EXPECT_EQ(screen.nowMs() - passFromMs, 100 + sweepMs)
        << "second " << c.second << "." << c.hundredths;
    EXPECT_EQ(state.second, c.second);
  }
}

// A whole run with `-` and `+`, or the help pages, whose full redraw reads
// second 0 or 30 inside or after the sweep's first tenth: the sweep plays
// in the first case only.
struct RedrawSweepCase {
  const char* name;
  int second;
  int redrawHundredths;  // of second 0 or 30, when the full redraw's pass reads it
  bool helpPages;        // the help pages closing, else `+` after `-`
  bool sweeps;
};

// clang-format off
constexpr std::array<RedrawSweepCase, 6> kRedrawSweepCases = {{
  // name                      second hundredths help   sweeps
  {"+ at 12:01:00.05",          0,     5,        false, true},
  {"+ at 12:01:00.30",          0,    30,        false, false},
  {"+ at 12:01:00.60",          0,    60,        false, false},
  {"help closed, 12:00:30.05", 30,     5,        true,  true},
  {"help closed, 12:00:30.50", 30,    50,        true,  false},
  {"help closed, 12:01:00.40",  0,    40,        true,  false},
}};
// clang-format on

TEST(ClockBoundaries, SweepAfterAFullRedrawOnlyInItsFirstTenth) {
  const int64_t closingMs = helpPagesClosingMs();
  ASSERT_GT(closingMs, 0);
  for (const RedrawSweepCase& c : kRedrawSweepCases) {
    const LocalDateTime boundary = localTime(2024, 5, 6, 12, c.second == 0 ? 1 : 0, c.second);
    const CardBox bar = barBox(c.second == 0 ? kRedBar : kCyanBar);
    const Pixels plainBar = pixelsOf(freshCard(addMicros(boundary, 500000)).screen, bar);
    const int64_t redrawAtMs = kLeadMs + 10 * c.redrawHundredths;
    std::vector<ScriptedKey> keys;
    if (c.helpPages) {
      keys = {extended(200, kScanF1), typed(redrawAtMs - closingMs, 'x')};
    } else {
      keys = {typed(1000, '-'), typed(redrawAtMs, '+')};
    }
    const NearBoundary seen = runNearBoundary(boundary, keys, redrawAtMs, plainBar, bar);
    EXPECT_EQ(seen.sweeps, c.sweeps ? 1 : 0) << c.name;
  }
}

// The strip of a fresh card at any moment of a few days, put together from
// fresh cards: the strip of a card started on that date, with the hour,
// minute and second boxes of cards that show those values.
class FreshStrips {
 public:
  FreshStrips(const LocalDateTime& firstDay, const std::vector<LocalDateTime>& days) {
    for (int i = 0; i < 60; ++i) {
      ProgramResult fresh =
          freshCard(localTime(firstDay.year, firstDay.month, firstDay.day, i % 24, i, i, 50));
      for (std::size_t box = 0; box < kTimeBoxes.size(); ++box) {
        times_[box][static_cast<std::size_t>(i)] = pixelsOf(fresh.screen, kTimeBoxes[box]);
      }
    }
    for (const LocalDateTime& day : days) {
      ProgramResult fresh = freshCard(localTime(day.year, day.month, day.day, 12, 0, 0, 50));
      dates_[dateKey(day.year, day.month, day.day)] = pixelsOf(fresh.screen, kClockStrip);
    }
  }

  // The strip for the moment the ProgramState holds; empty when no card of
  // that date was made.
  Pixels forState() const {
    auto it = dates_.find(dateKey(state.year, state.month, state.day));
    if (it == dates_.end()) return {};
    Pixels strip = it->second;
    const std::array<uint16_t, 3> values = {state.hour, state.minute, state.second};
    for (std::size_t box = 0; box < kTimeBoxes.size(); ++box) {
      placeBox(kTimeBoxes[box], times_[box][values[box]], &strip);
    }
    return strip;
  }

 private:
  static int dateKey(int year, int month, int day) { return (year * 100 + month) * 100 + day; }

  std::array<std::array<Pixels, 60>, kTimeBoxes.size()> times_;
  std::map<int, Pixels> dates_;
};

// The second the ProgramState holds, date and time in one number.
uint64_t secondHeld() {
  const uint64_t days = (uint64_t{state.year} * 13 + state.month) * 32 + state.day;
  return ((days * 24 + state.hour) * 60 + state.minute) * 60 + state.second;
}

// What the random day did to one second of the clock.
struct SecondSeen {
  int64_t firstMs = -1;  // when it was first checked or sounded
  int fullRedraws = 0;   // full drawings that read it
  int tones = 0;         // time-signal tones sounded for it
};

// A panel and the key that opens it. The video speed panel polls the
// keyboard while its sweep runs, which costs a pass a millisecond, so it
// stays open only briefly.
struct PanelKey {
  uint8_t character, scanCode;
  bool polls;
};

// clang-format off
constexpr std::array<PanelKey, 4> kPanels = {{
  {0,   kScanF1, false},  // help pages
  {'f', 0,       false},  // frequency
  {'h', 0,       false},  // maker card
  {'v', 0,       true},   // video speed
}};
// clang-format on

constexpr std::size_t kMaxReportedFaults = 10;

// One virtual day from noon on New Year's Eve, with the time signal on:
// `+` and the panels at random moments, half of them ending in the last 12
// hundredths of a second. After every clock drawing the strip must equal a
// fresh card's at that moment, and every second drawn must have had its
// tone, a second one only after a full redraw read it.
TEST(ClockBoundaries, RandomDayOfRedrawsAndPanelsNeverShowsAStaleStrip) {
  const LocalDateTime start = localTime(2024, 12, 31, 12, 0, 0);
  constexpr int64_t kDayMs = 24LL * 3600 * 1000;
  const FreshStrips fresh(start, {start, localTime(2025, 1, 1, 0, 0, 0)});
  const int64_t closingMs = helpPagesClosingMs();

  std::mt19937 random(20241231);
  const auto below = [&](int64_t n) {
    return static_cast<int64_t>(random() % static_cast<uint32_t>(n));
  };
  const auto nearEndOfSecond = [&](int64_t ms) {
    return below(2) == 0 ? ms : ms / 1000 * 1000 + 1000 - 10 * (1 + below(12));
  };
  std::vector<ScriptedKey> keys = {typed(0, 't')};
  for (int64_t t = 1500; t < kDayMs - 600'000;) {
    // Mostly short stretches of clock and panel, now and then a long one:
    // many redraws near a boundary, and panels open across hours and midnight.
    const int64_t runMs = 300 + below(below(4) == 0 ? 60'000 : 2500);
    if (below(2) == 0) {
      const int64_t plusAt = nearEndOfSecond(t + below(runMs));
      keys.push_back(typed(plusAt, '+'));
      t = std::max(t + runMs, plusAt + 300);
    } else {
      t += runMs;
    }
    const PanelKey& panel = kPanels[static_cast<std::size_t>(below(kPanels.size()))];
    keys.push_back(panel.character != 0 ? typed(t, panel.character) : extended(t, panel.scanCode));
    const int64_t openMs =
        panel.polls ? 1000 + below(1000) : 2000 + below(below(16) == 0 ? 1'200'000 : 8000);
    const int64_t closeAt = nearEndOfSecond(t + openMs + closingMs) - closingMs;
    keys.push_back(typed(closeAt, 'x'));
    t = closeAt + closingMs + 200;
  }

  std::map<uint64_t, SecondSeen> seconds;
  std::vector<std::string> faults;
  int faultCount = 0;
  const auto fault = [&](const std::string& what) {
    if (faults.size() < kMaxReportedFaults) {
      faults.push_back(std::to_string(state.year) + "-" + std::to_string(state.month) + "-" +
                       std::to_string(state.day) + " " + std::to_string(state.hour) + ":" +
                       std::to_string(state.minute) + ":" + std::to_string(state.second) + ": " +
                       what);
    }
    ++faultCount;
  };

  uint64_t lastSecond = 0;
  bool fullRedrawSeen = false;
  Watch watch;
  // The strip is checked at the first moment after each new reading of the
  // time and after each full redraw. No time passes inside a drawing, so
  // that moment follows the drawing of the pass that read the time.
  watch.onAdvance = [&](int64_t fromMicros, int64_t) {
    if (state.clockMode != ClockMode::On) return;
    if (state.fullRedraw == 1) {
      fullRedrawSeen = true;
      return;
    }
    const uint64_t second = secondHeld();
    if (second == lastSecond && !fullRedrawSeen) return;
    SecondSeen& seen = seconds[second];
    if (seen.firstMs < 0) seen.firstMs = fromMicros / 1000;
    if (fullRedrawSeen) ++seen.fullRedraws;
    fullRedrawSeen = false;
    lastSecond = second;
    const Pixels expected = fresh.forState();
    if (expected.empty()) {
      fault("no fresh card of that date");
    } else if (int differing = differingPixels(pixelsOf(framebuffer(), kClockStrip), expected)) {
      fault("the strip differs from a fresh card's in " + std::to_string(differing) + " pixels");
    }
  };
  // The time-signal tone sounding, and the second it sounds for.
  std::string toneSignal;
  SpeakerChange toneStart;
  uint64_t toneSecond = 0;
  watch.onSpeaker = [&](const SpeakerChange& change) {
    if (change.divisor != 0) {
      toneSignal = startsTimeSignalTone(change) ? signalOf(state.second) : "";
      toneStart = change;
      toneSecond = secondHeld();
      return;
    }
    if (toneSignal.empty()) return;
    SecondSeen& seen = seconds[toneSecond];
    if (seen.firstMs < 0) seen.firstMs = toneStart.atMicros / 1000;
    ++seen.tones;
    const std::string heard = heardSignal(toneStart, change);
    if (heard != toneSignal) fault("a tone of " + heard + " instead of " + toneSignal);
    toneSignal.clear();
  };

  render(start, kDayMs, keys, &watch, EventLog::Drop);

  // The second drawn at the start came before the time signal.
  for (const auto& [second, seen] : seconds) {
    if (seen.firstMs < 1000) continue;
    if (seen.tones < 1 || seen.tones > 1 + seen.fullRedraws) {
      if (faults.size() < kMaxReportedFaults) {
        faults.push_back("the second first seen at " + std::to_string(seen.firstMs) + " ms had " +
                         std::to_string(seen.tones) + " tones after " +
                         std::to_string(seen.fullRedraws) + " full redraws");
      }
      ++faultCount;
    }
  }
  for (const std::string& text : faults) ADD_FAILURE() << text;
  EXPECT_EQ(faultCount, 0);
  EXPECT_GT(seconds.size(), 1000u) << "seconds the clock drew";
}

}  // namespace
