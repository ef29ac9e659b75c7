// Golden pictures: the whole screen of every picture the program shows, each
// pinned by a hash in one table. A change to any pixel or shown colour of a
// row fails that row by name and writes what it showed as a PNG beside the
// stored picture.
//
// The stored pictures are tests/golden/<row>.png. After a change that means
// to alter a picture, run the test with MIRANOX_GOLDEN_UPDATE=1: it rewrites
// the stored pictures and prints the table's new hashes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "card.h"
#include "gfx/graphics.h"
#include "palette_fixture.h"
#include "panels.h"
#include "services/keyboard.h"
#include "support/pixels.h"
#include "support/program_run.h"
#include "support/program_screen.h"
#include "support/scripted_keys.h"

namespace {

// FNV-1a (64 bits) over the colour numbers of every pixel, row by row, then
// the red, green and blue of the colour each of 0..15 shows.
uint64_t pictureHash(const Framebuffer& fb) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  auto add = [&](uint8_t byte) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  };
  for (uint8_t pixel : fb.pixels) add(pixel);
  for (uint8_t entry : kColourEntry) {
    add(fb.entries[entry].r);
    add(fb.entries[entry].g);
    add(fb.entries[entry].b);
  }
  return hash;
}

// A Tuesday noon, five seconds past the minute: no clock sweep (seconds 0 and
// 30) falls into the first 24 seconds of a run.
const LocalDateTime kQuietStart = localTime(2024, 3, 12, 12, 0, 5);

// The screen of the whole program run headless from `start` with the keys,
// stopped after stopAfterMs.
Framebuffer programScreen(LocalDateTime start, std::vector<ScriptedKey> keys, int64_t stopAfterMs,
                          std::vector<std::string> args = {}) {
  return runProgram(start, stopAfterMs, std::move(keys), std::move(args)).screen;
}

// The default card, with the program's arguments when given.
Framebuffer card(std::vector<std::string> args = {}) {
  return programScreen(kQuietStart, {}, 500, std::move(args));
}

// The card started at a local date and time, seen afterMs later.
Framebuffer clockAt(int64_t afterMs, int year, int month, int day, int hour, int minute,
                    int second) {
  return programScreen(localTime(year, month, day, hour, minute, second), {}, afterMs);
}

// The colours 0..15 that preset n shows, as sixteen columns of 40 pixels.
Framebuffer presetSwatches(uint16_t preset) {
  const Colours colours = presetColours(preset);
  Framebuffer swatches;
  for (int y = 0; y < kScreenHeight; ++y)
    for (int x = 0; x < kScreenWidth; ++x)
      swatches.pixels[y * kScreenWidth + x] = static_cast<uint8_t>(x / 40);
  for (int c = 0; c < 16; ++c) swatches.entries[kColourEntry[c]] = colours[c];
  return swatches;
}

// The default card with the bar sweep of second 0 (the red bar, forward)
// shown after step `step` (0..41).
Framebuffer sweepStep(int step) {
  ProgramScreen screen;
  screen.drawCard("VGA-TV", "NEDERLAND 0");
  applyPalettePreset(kPresetNormal);
  state.sweepDelay = 8;
  Framebuffer shown;
  int steps = 0;
  screen.headless().onAdvance = [&](int64_t, int64_t) {
    if (steps++ == step) shown = framebuffer();
  };
  runBarSweep(394, 12, 0);
  return shown;
}

// A panel opened by its key at 0.1 s, seen at 2 s: its opening (148 steps of
// 8 ms) is over and it waits for the next key.
Framebuffer panelOpened(ScriptedKey key) { return programScreen(kQuietStart, {key}, 2000); }

// The help pages, opened at 0.1 s and paged down every 1.5 s, seen 1.5 s
// after the last paging key.
Framebuffer helpPage(int page) {
  std::vector<ScriptedKey> keys = {extended(100, 0x3B)};  // F1
  for (int down = 1; down < page; ++down) keys.push_back(extended(100 + 1500 * down, kScanDown));
  return programScreen(kQuietStart, keys, 100 + 1500 * page);
}

struct GoldenPicture {
  const char* name;  // the row, and the stored picture tests/golden/<name>.png
  std::function<Framebuffer()> show;
  uint64_t hash;
};

// clang-format off
const std::vector<GoldenPicture> kGoldenPictures = {
  // row                what it shows                                            hash
  {"default-card",       [] { return card(); },                                   0x6cdcf795d6d41ce8},
  {"card-arguments",     [] { return card({"TOP~LINE", "~", "-"}); },             0x1533a4026ef5973a},
  {"preset-00-grey",     [] { return presetSwatches(kPresetGrey); },              0xd6a278780abbd974},
  {"preset-03-darkest",  [] { return presetSwatches(3); },                        0xb4650ef3aa3ec71e},
  {"preset-04",          [] { return presetSwatches(4); },                        0x2f88569f364f0684},
  {"preset-05",          [] { return presetSwatches(5); },                        0xbf85f5bf17b17d7c},
  {"preset-06",          [] { return presetSwatches(6); },                        0x8b79393bf94f077c},
  {"preset-07-normal",   [] { return presetSwatches(kPresetNormal); },            0xc5a2e0acd7bbaaf4},
  {"preset-08",          [] { return presetSwatches(8); },                        0x6a2a4f0979b34075},
  {"preset-09-lightest", [] { return presetSwatches(kPresetLightest); },          0xf37790d58ff37b55},
  {"preset-15-inverted", [] { return presetSwatches(kPresetInverted); },          0xe689aed8ccca4e75},
  {"preset-16-red",      [] { return presetSwatches(kPresetRed); },               0xe25b8b296f2ca995},
  {"preset-17-green",    [] { return presetSwatches(kPresetGreen); },             0xe6ce75b908386ff5},
  {"preset-18-blue",     [] { return presetSwatches(kPresetBlue); },              0x35f847757af63295},
  {"help-page-1",        [] { return helpPage(1); },                              0xd49bd6faf18dd401},
  {"help-page-2",        [] { return helpPage(2); },                              0x20ba51c42494778e},
  {"help-page-3",        [] { return helpPage(3); },                              0x77674d82f2a1fea1},
  {"help-page-4",        [] { return helpPage(4); },                              0x3b8d6743ce4d41a2},
  {"frequency-panel",    [] { return panelOpened(typed(100, 'f')); },          0x3701941a94b3ae9f},
  {"video-speed-panel",  [] { return panelOpened(typed(100, 'v')); },          0xb1cba920328ecc9c},
  {"maker-card",         [] { return panelOpened(typed(100, 'h')); },          0x8cbd9752f7df7327},
  {"sweep-step-00",      [] { return sweepStep(0); },                             0xc9933f107babdee1},
  {"sweep-step-21",      [] { return sweepStep(21); },                            0xfb23afbe56fae849},
  {"sweep-step-41",      [] { return sweepStep(41); },                            0xc01c59808fc617e1},
  {"clock-new-year",     [] { return clockAt(1200, 1999, 12, 31, 23, 59, 59); },  0x6753ff5a7226b09e},
  {"clock-leap-day",     [] { return clockAt(300, 2024, 2, 29, 7, 8, 9); },       0xa86342ecb497c075},
  {"clock-week-53",      [] { return clockAt(300, 2021, 1, 3, 18, 45, 12); },     0x0c60d5a803f1716c},
};
// clang-format on

std::string storedPicture(const std::string& name) {
  return std::string(MIRANOX_SOURCE_DIR) + "/tests/golden/" + name + ".png";
}

TEST(GoldenPictures, EveryPictureMatchesItsHash) {
  const bool update = std::getenv("MIRANOX_GOLDEN_UPDATE") != nullptr;
  for (const GoldenPicture& row : kGoldenPictures) {
    const Framebuffer shown = row.show();
    const uint64_t hash = pictureHash(shown);
    if (update) {
      std::filesystem::create_directories(
          std::filesystem::path(storedPicture(row.name)).parent_path());
      EXPECT_TRUE(writePng(shown, storedPicture(row.name))) << row.name;
      std::printf("  %-24s 0x%016llx\n", row.name, static_cast<unsigned long long>(hash));
      continue;
    }
    if (hash == row.hash) continue;
    const std::string base = testPicturesFolder() + "/" + row.name;
    writePng(shown, base + "-actual.png");
    std::error_code ignored;
    std::filesystem::copy_file(storedPicture(row.name), base + "-expected.png",
                               std::filesystem::copy_options::overwrite_existing, ignored);
    ADD_FAILURE() << "golden picture \"" << row.name << "\" changed: hash 0x" << std::hex << hash
                  << " instead of 0x" << row.hash << "; see " << base << "-actual.png beside "
                  << base << "-expected.png";
  }
}

}  // namespace
