// Wall-clock length of the clock's bar sweeps in the window, against 336 and 328 ms.
//
// Needs a display (run it under Xvfb); bench/clock_timing.sh does that. Each
// iteration is one run with sweepDelay 8 on the drawn card, timed from the
// call to its return, with a pause before it so that its first wait does not
// continue the previous run's deadline.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

#include "card.h"
#include "gfx/graphics.h"
#include "platform.h"
#include "program_state.h"
#include "sdl/sdl_platform.h"
#include "services/program_end.h"
#include "services/reset_services.h"

namespace {

struct Window {
  std::unique_ptr<Platform> platform;
  Window() {
    WindowOptions options;
    options.fullScreen = false;
    platform = createSdlPlatform(options);
    installPlatform(platform.get());
    resetGraphics();
    resetServices();
    state = ProgramState{};
    int driver = 0;
    int mode = 1;
    initgraph(&driver, &mode, "");
    drawTestCard();
    applyPalettePreset(kPresetNormal);
  }
};

Window& window() {
  static Window w;
  return w;
}

void sweepInWindow(benchmark::State& bench, int barLeft, int barColour, int direction,
                   double nominalMs) {
  window();
  double totalMs = 0.0;
  double worstMs = 0.0;
  for (auto _ : bench) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    state.sweepDelay = 8;
    auto start = std::chrono::steady_clock::now();
    runBarSweep(barLeft, barColour, direction);
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    bench.SetIterationTime(ms / 1000.0);
    totalMs += ms;
    worstMs = std::max(worstMs, ms);
  }
  double meanMs = totalMs / static_cast<double>(bench.iterations());
  bench.counters["mean_ms"] = meanMs;
  bench.counters["worst_ms"] = worstMs;
  bench.counters["mean_vs_nominal_pct"] = (meanMs / nominalMs - 1.0) * 100.0;
  bench.counters["worst_vs_nominal_pct"] = (worstMs / nominalMs - 1.0) * 100.0;
}

void BM_ForwardSweepAtSecondZero(benchmark::State& bench) {
  sweepInWindow(bench, 394, 12, 0, 336.0);
}
void BM_ReverseSweepAtSecondThirty(benchmark::State& bench) {
  sweepInWindow(bench, 172, 11, 1, 328.0);
}

BENCHMARK(BM_ForwardSweepAtSecondZero)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);
BENCHMARK(BM_ReverseSweepAtSecondThirty)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(30);

}  // namespace

BENCHMARK_MAIN();
