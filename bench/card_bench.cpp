// Drawing costs of the portable core: the whole card, a colour preset, a sweep step, the clock, a
// Y4M frame, and the PNG of the card at the render tool's compression settings and others.
//
// Everything runs on the headless backend, whose delays take no real time,
// so each figure is the drawing work alone.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "card.h"
#include "clock.h"
#include "colour_convert.h"
#include "frame_rate.h"
#include "gfx/frame_layout.h"
#include "gfx/graphics.h"
#include "headless/headless_platform.h"
#include "platform.h"
#include "png_writer.h"
#include "program_state.h"
#include "services/program_end.h"
#include "services/reset_services.h"
#include "y4m_frames.h"

namespace {

// Far beyond any benchmark's virtual time: delays add up but never stop it.
constexpr int64_t kNeverStopMs = int64_t{1} << 50;

// A fresh headless screen with the card drawn in normal colours.
struct CardScreen {
  HeadlessPlatform headless{LocalDateTime{}, {}, kNeverStopMs};
  CardScreen() {
    installPlatform(&headless);
    resetGraphics();
    resetServices();
    state = ProgramState{};
    state.topText = "VGA-TV";
    state.bottomText = "NEDERLAND 0";
    int driver = 0;
    int mode = 1;
    initgraph(&driver, &mode, "");
    drawTestCard();
    applyPalettePreset(kPresetNormal);
  }
  ~CardScreen() { installPlatform(nullptr); }
};

void BM_DrawTestCard(benchmark::State& bench) {
  CardScreen screen;
  for (auto _ : bench) {
    drawTestCard();
    benchmark::DoNotOptimize(framebuffer().pixels.data());
  }
}
BENCHMARK(BM_DrawTestCard)->Unit(benchmark::kMicrosecond);

// One preset load is 16 palette writes; the benchmark walks all of them.
void BM_LoadPreset(benchmark::State& bench) {
  CardScreen screen;
  constexpr std::array<uint16_t, 10> kPresets = {0, 3, 4, 5, 6, 7, 8, 9, 15, 16};
  std::size_t next = 0;
  for (auto _ : bench) {
    applyPalettePreset(kPresets[next]);
    next = (next + 1) % kPresets.size();
    benchmark::DoNotOptimize(framebuffer().entries.data());
  }
}
BENCHMARK(BM_LoadPreset);

// A forward sweep is 42 steps; the figure is the time of one step.
void BM_SweepStep(benchmark::State& bench) {
  CardScreen screen;
  constexpr int kStepsForward = 42;
  state.sweepDelay = 0;
  for (auto _ : bench) {
    runBarSweep(394, 12, 0);
  }
  bench.counters["per_step"] = benchmark::Counter(
      kStepsForward, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  bench.SetItemsProcessed(bench.iterations() * kStepsForward);
}
BENCHMARK(BM_SweepStep)->Unit(benchmark::kMicrosecond);

// A clock drawing at 23:59:59 on a Sunday: arg 1 repaints all eight fields
// (fullRedraw, as after a panel), arg 0 only the seconds, as in most seconds.
void BM_DrawClock(benchmark::State& bench) {
  CardScreen screen;
  state.clockMode = ClockMode::On;
  const bool full = bench.range(0) == 1;
  for (auto _ : bench) {
    state.year = 2028;
    state.month = 12;
    state.day = 31;
    state.dayOfWeek = 0;
    state.hour = 23;
    state.minute = 59;
    state.second = 59;
    state.fullRedraw = full ? 1 : 0;
    drawClock();
  }
}
BENCHMARK(BM_DrawClock)->Arg(0)->Arg(1)->ArgName("all_fields")->Unit(benchmark::kMicrosecond);

// One frame of the card to Y4M; two screens by turns, so that every call
// converts instead of handing back the previous frame.
void BM_Y4mFrame(benchmark::State& bench) {
  CardScreen screen;
  const Framebuffer card = framebuffer();
  Framebuffer inverted = card;
  for (uint8_t& pixel : inverted.pixels) pixel = static_cast<uint8_t>(15 - pixel);
  Y4mFrames frames(bench.range(0) == 444 ? Chroma::k444 : Chroma::k420, Range::Limited);
  bool flip = false;
  for (auto _ : bench) {
    const std::string& bytes = frames.frame(flip ? inverted : card);
    benchmark::DoNotOptimize(bytes.data());
    flip = !flip;
  }
  bench.SetBytesProcessed(static_cast<int64_t>(bench.iterations()) *
                          static_cast<int64_t>(frames.frameBytes()));
}
BENCHMARK(BM_Y4mFrame)->Arg(444)->Arg(420)->ArgName("chroma")->Unit(benchmark::kMicrosecond);

// One PNG of the card at 640x480 (range 0: 1) or 1920x1080 (2), by zlib
// level, strategy (0 default, 1 RLE, 2 filtered), filter (0 None, 1 Up)
// and window bits; the bytes it takes are the counter "bytes". The first
// row of each size is the render tool's settings.
void BM_EncodePng(benchmark::State& bench) {
  CardScreen screen;
  const Framebuffer card = framebuffer();
  const FrameLayout layout = bench.range(0) == 1 ? FrameLayout{} : fitLayout(1920, 1080);
  PngCompression compression;
  compression.level = static_cast<int>(bench.range(1));
  compression.strategy = static_cast<PngCompression::Strategy>(bench.range(2));
  compression.filter = static_cast<PngCompression::Filter>(bench.range(3));
  compression.windowBits = static_cast<int>(bench.range(4));
  compression.memLevel = compression.windowBits < 15 ? 1 : 8;
  std::string png;
  for (auto _ : bench) {
    if (!encodePng(card, &png, layout, compression)) bench.SkipWithError("encoding failed");
    benchmark::DoNotOptimize(png.data());
  }
  bench.counters["bytes"] = static_cast<double>(png.size());
}
void pngSettings(benchmark::internal::Benchmark* b) {
  b->ArgNames({"scale", "level", "strategy", "filter", "window"});
  for (const int scale : {1, 2}) {
    b->Args({scale, 1, 0, 1, 15});  // the render tool's
    b->Args({scale, 1, 0, 0, 15});
    for (const int level : {2, 3, 6, 9}) b->Args({scale, level, 0, 1, 15});
    b->Args({scale, 1, 1, 0, 15});
    b->Args({scale, 1, 1, 0, 9});  // run lengths in a small window
    b->Args({scale, 1, 2, 1, 15});
  }
}
BENCHMARK(BM_EncodePng)->Apply(pngSettings)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
