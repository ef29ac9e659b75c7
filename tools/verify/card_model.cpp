// The reference card, its clock fields and its sweep, taken from headless runs of the program.
#include "card_model.h"

#include <cmath>
#include <map>

#include "key_script.h"
#include "render_run.h"

namespace {

constexpr int kSecondsFieldCount = 60;
// The panel's sweep is recorded over this long a run: the panel's opening
// and at least two full runs of the sweep.
constexpr int64_t kSweepRecordMs = 4000;

Rgb8 shownRgb(const Framebuffer& screen, int x, int y) {
  const Rgb6 c = screen.shown(x, y);
  return {level8(c.r), level8(c.g), level8(c.b)};
}

float luma601(Rgb8 c) { return static_cast<float>(toYCbCr(c, kBt601).y); }

std::vector<float> regionLuma(const Framebuffer& screen, const CardBox& box,
                              const LumaWeights& weights = kBt601) {
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(boxWidth(box)) * boxHeight(box));
  for (int y = box.y1; y <= box.y2; ++y) {
    for (int x = box.x1; x <= box.x2; ++x)
      out.push_back(static_cast<float>(toYCbCr(shownRgb(screen, x, y), weights).y));
  }
  return out;
}

LocalDateTime startAtSecond(int second) {
  LocalDateTime start;
  start.year = 2024;
  start.month = 5;
  start.day = 17;
  start.dayOfWeek = 5;
  start.hour = 10;
  start.minute = 20;
  start.second = second;
  return start;
}

// Records the seconds field in the middle of each second of a run that
// starts at a whole minute.
class SecondsRecorder : public RenderObserver {
 public:
  SecondsRecorder() {
    for (auto& fields : fields_) fields.resize(kSecondsFieldCount);
  }
  void advance(int64_t fromMicros, int64_t toMicros) override {
    const int64_t second = fromMicros / 1'000'000;
    const int64_t middle = second * 1'000'000 + 500'000;
    if (second < kSecondsFieldCount && fromMicros <= middle && middle < toMicros) {
      const auto s = static_cast<std::size_t>(second);
      fields_[0][s] = regionLuma(framebuffer(), kSecondsBox, kBt601);
      fields_[1][s] = regionLuma(framebuffer(), kSecondsBox, kBt709);
    }
  }
  void speakerChanged(const SpeakerChange&) override {}
  const std::array<std::vector<std::vector<float>>, kLumaMatrices>& fields() const {
    return fields_;
  }

 private:
  std::array<std::vector<std::vector<float>>, kLumaMatrices> fields_;
};

// Records the sweep bar whenever the virtual time moves, as distinct states
// with the times they stood on the screen.
class SweepRecorder : public RenderObserver {
 public:
  void advance(int64_t fromMicros, int64_t toMicros) override {
    // The bar's colours as shown, to tell a new state cheaply; its luma
    // only for a new one.
    colours_.clear();
    for (int y = kSweepBar.y1; y <= kSweepBar.y2; ++y) {
      for (int x = kSweepBar.x1; x <= kSweepBar.x2; ++x) {
        const Rgb8 c = shownRgb(framebuffer(), x, y);
        colours_.push_back(c.r);
        colours_.push_back(c.g);
        colours_.push_back(c.b);
      }
    }
    if (!shown_.empty() && colours_ == lastColours_) {
      shown_.back().durationMicros += toMicros - fromMicros;
      return;
    }
    lastColours_.swap(colours_);
    std::vector<float> bar = regionLuma(framebuffer(), kSweepBar);
    if (!shown_.empty() && shown_.back().luma == bar) {
      shown_.back().durationMicros += toMicros - fromMicros;
      return;
    }
    shown_.push_back({std::move(bar), regionLuma(framebuffer(), kSweepBar, kBt709), fromMicros,
                      toMicros - fromMicros});
  }
  void speakerChanged(const SpeakerChange&) override {}

  // One full run of the sweep: the states between two showings of the
  // plain bar that follow one another with the sweep's own steps between.
  void takeRun(CardModel* model) const {
    std::vector<std::size_t> plain;
    for (std::size_t i = 0; i < shown_.size(); ++i) {
      if (shown_[i].luma == plainBar_) plain.push_back(i);
    }
    // The last two plain states of the record bound the latest full run.
    for (std::size_t p = plain.size(); p >= 2; --p) {
      const std::size_t first = plain[p - 2];
      const std::size_t last = plain[p - 1];
      if (last - first < 10) continue;
      const int64_t origin = shown_[first].startMicros;
      for (std::size_t i = first; i < last; ++i) {
        SweepState state = shown_[i];
        state.startMicros -= origin;
        model->sweepStates.push_back(std::move(state));
      }
      model->sweepRunMicros = shown_[last].startMicros - origin;
      return;
    }
  }
  void setPlainBar(std::vector<float> bar) { plainBar_ = std::move(bar); }

 private:
  std::vector<SweepState> shown_;
  std::vector<float> plainBar_;
  std::vector<uint8_t> colours_;
  std::vector<uint8_t> lastColours_;
};

}  // namespace

YCbCrUnit toYCbCr(Rgb8 colour, const LumaWeights& weights) {
  const double r = colour.r / 255.0;
  const double g = colour.g / 255.0;
  const double b = colour.b / 255.0;
  const double y = weights.kr * r + (1.0 - weights.kr - weights.kb) * g + weights.kb * b;
  return {y, (b - y) / (2.0 * (1.0 - weights.kb)), (r - y) / (2.0 * (1.0 - weights.kr))};
}

CardModel buildCardModel(const std::vector<std::string>& args, Captions captions) {
  CardModel model;
  RenderConfig config;
  config.args = args;
  config.eventLog = EventLog::Drop;
  // One minute from second 0: the clock draws each second's field at the
  // second's start; the middle of each second shows it. The run stops just
  // past the middle of second 59, so that the screen it leaves is the plain
  // card, with no sweep of second 0 or 30 under way.
  SecondsRecorder seconds;
  config.start = startAtSecond(0);
  config.stopAfterMs = (kSecondsFieldCount - 1) * 1000 + 600;
  config.observer = &seconds;
  const RenderResult result = runRender(config);
  for (int y = 0; y < kScreenHeight; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      model.pixels[static_cast<std::size_t>(y) * kScreenWidth + x] = shownRgb(result.screen, x, y);
    }
  }
  model.secondsFields = seconds.fields();
  for (auto& fields : model.secondsFields)
    fields.emplace_back(static_cast<std::size_t>(boxWidth(kSecondsBox)) * boxHeight(kSecondsBox),
                        0.0f);
  if (captions == Captions::Ignore) {
    for (const CardBox& box : {kTopCaptionBox, kBottomCaptionBox}) {
      for (int y = box.y1; y <= box.y2; ++y) {
        for (int x = box.x1; x <= box.x2; ++x)
          model.pixels[static_cast<std::size_t>(y) * kScreenWidth + x] = {};
      }
    }
  }
  model.luma.reserve(model.pixels.size());
  for (const Rgb8& c : model.pixels) model.luma.push_back(luma601(c));

  SweepRecorder recorder;
  std::vector<float> plain;
  for (int y = kSweepBar.y1; y <= kSweepBar.y2; ++y) {
    for (int x = kSweepBar.x1; x <= kSweepBar.x2; ++x) plain.push_back(model.lumaAt(x, y));
  }
  recorder.setPlainBar(std::move(plain));
  config.start = startAtSecond(1);
  config.stopAfterMs = kSweepRecordMs;
  config.observer = &recorder;
  std::string error;
  parseKeyScript("v", &config.keys, &error);
  runRender(config);
  recorder.takeRun(&model);
  const std::size_t n = model.sweepStates.size();
  for (int m = 0; m < kLumaMatrices; ++m) {
    std::vector<float>& gaps = model.sweepGaps[static_cast<std::size_t>(m)];
    gaps.assign(n * n, 0.0f);
    for (std::size_t i = 0; i < n; ++i) {
      const std::vector<float>& a = model.sweepStates[i].lumaIn(static_cast<LumaMatrix>(m));
      for (std::size_t j = 0; j < i; ++j) {
        const std::vector<float>& b = model.sweepStates[j].lumaIn(static_cast<LumaMatrix>(m));
        double sum = 0;
        for (std::size_t k = 0; k < a.size(); ++k) sum += (a[k] - b[k]) * (a[k] - b[k]);
        gaps[i * n + j] = gaps[j * n + i] = static_cast<float>(std::sqrt(sum));
      }
    }
  }
  return model;
}
