// Parsing of --size and --scale, and the checks of the frame they ask for.
#include "frame_size.h"

#include <array>
#include <string_view>

#include "option_table.h"

namespace {

struct NamedSize {
  std::string_view name;
  FrameSize size;
};

// clang-format off
constexpr std::array<NamedSize, 5> kNamedSizes = {{
    // name       width  height
    {"pal",     {  720,   576}},
    {"ntsc",    {  720,   480}},
    {"hd720",   { 1280,   720}},
    {"hd1080",  { 1920,  1080}},
    {"uhd2160", { 3840,  2160}},
}};
// clang-format on

// A whole number of 1 to 5 digits (no sign), or false.
bool parseWhole(std::string_view text, int* value) {
  int64_t result = 0;
  // Five digits reach 99999 at most, so the narrowing to int below loses nothing.
  if (!parseWholeNumber(text, 5, &result)) return false;
  *value = static_cast<int>(result);
  return true;
}

std::string sizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

}  // namespace

// Names are tried first and must match exactly, in lower case. Otherwise the text is split at its
// first 'x', so "1280x720" gives 1280 and 720; *size keeps its old value on failure.
bool parseFrameSize(const std::string& text, FrameSize* size) {
  for (const NamedSize& named : kNamedSizes) {
    if (text == named.name) {
      *size = named.size;
      return true;
    }
  }
  const std::size_t x = text.find('x');
  if (x == std::string::npos) return false;
  const std::string_view all = text;
  FrameSize parsed;
  if (!parseWhole(all.substr(0, x), &parsed.width) ||
      !parseWhole(all.substr(x + 1), &parsed.height))
    return false;
  *size = parsed;
  return true;
}

bool parseScale(const std::string& text, int* scale) {
  int value = 0;
  if (!parseWhole(text, &value) || value < 1 || value > kMaxScale) return false;
  *scale = value;
  return true;
}

std::string chooseFrameLayout(const std::optional<FrameSize>& size, const std::optional<int>& scale,
                              bool evenNeeded, FrameLayout* layout) {
  // A scale alone needs none of the checks below: 640N and 480N are even, and parseScale's limit
  // of 9 gives at most 5760x4320, inside the largest frame. A caller that gets its scale elsewhere
  // must keep to that range.
  if (!size) {
    const int n = scale.value_or(1);
    *layout = centredLayout(kScreenWidth * n, kScreenHeight * n, n);
    return "";
  }
  const std::string asked = "--size " + sizeText(size->width, size->height);
  // Comes before any layout is worked out, so the unscaled screen is known to fit when fitLayout
  // looks for the largest scale.
  if (size->width < kMinFrameSize.width || size->height < kMinFrameSize.height) {
    return asked + " is smaller than the card: give at least " +
           sizeText(kMinFrameSize.width, kMinFrameSize.height);
  }
  if (size->width > kMaxFrameSize.width || size->height > kMaxFrameSize.height) {
    return asked + " is too large: give at most " +
           sizeText(kMaxFrameSize.width, kMaxFrameSize.height);
  }
  // Either side being odd is enough to refuse, and only when evenNeeded is set: 1281x720 is
  // otherwise accepted.
  if (evenNeeded && (size->width % 2 != 0 || size->height % 2 != 0)) {
    return asked + " is odd: 4:2:0 video (--chroma 420) needs an even width and height";
  }
  if (!scale) {
    *layout = fitLayout(size->width, size->height);
    return "";
  }
  // Both directions must fit: in 1920x1080, scale 2 needs 1280x960 and passes, while scale 3 needs
  // 1920x1440 and is refused for its height.
  if (kScreenWidth * *scale > size->width || kScreenHeight * *scale > size->height) {
    return "--scale " + std::to_string(*scale) + " does not fit " + asked + ": the card is then " +
           sizeText(kScreenWidth * *scale, kScreenHeight * *scale);
  }
  *layout = centredLayout(size->width, size->height, *scale);
  return "";
}
