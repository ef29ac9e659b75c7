// Fuzz target for the number and argument services: any bytes as a number's
// text and as a command line, with the properties every result must keep.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "services/command_line.h"
#include "services/numbers.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

struct Layout {
  int width;
  int decimals;
};

// clang-format off
constexpr Layout kLayouts[] = {
  {0, 0}, {3, 0}, {3, 1}, {5, 2}, {9, 3}, {1, 17}, {0, 40},
};
// clang-format on

// Leading blanks of a right-aligned field, dropped.
std::string_view withoutPadding(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

void checkFormatting(double value) {
  for (const Layout& layout : kLayouts) {
    const std::string text = formatFixed(value, layout.width, layout.decimals);
    require(text.size() >= static_cast<std::size_t>(layout.width));
    if (!std::isfinite(value)) continue;
    // A finite value's text is always a number again, within half a unit of
    // its last decimal.
    int errorPos = -1;
    const double back = textToNumber(withoutPadding(text), &errorPos);
    require(errorPos == 0);
    if (layout.decimals == 0) {
      require(back == std::round(value));
    } else {
      const double unit = std::pow(10.0, -layout.decimals);
      require(std::fabs(back - value) <= 0.5 * unit + std::fabs(value) * 1e-15);
    }
  }
  const std::optional<int32_t> whole = roundToInt32(value);
  if (whole) require(std::fabs(*whole - value) <= 0.5);
  const double truncated = truncateTowardZero(value);
  if (std::isfinite(value)) require(std::fabs(truncated) <= std::fabs(value));
}

void checkNumber(std::string_view text) {
  int errorPos = -1;
  const double value = textToNumber(text, &errorPos);
  require(errorPos >= 0);
  if (errorPos != 0) {
    require(value == 0.0);
    require(static_cast<std::size_t>(errorPos) <= text.size() + 1);
  } else {
    require(!std::isnan(value));
  }
  checkFormatting(value);
}

// Splits the input at newlines into argv elements, as a shell would pass
// them, then checks what the argument service makes of them.
void checkArguments(std::string_view data) {
  std::vector<std::string> argv;
  std::size_t begin = 0;
  while (begin <= data.size() && argv.size() < 8) {
    std::size_t end = data.find('\n', begin);
    if (end == std::string_view::npos) end = data.size();
    argv.emplace_back(data.substr(begin, end - begin));
    begin = end + 1;
  }
  setCommandLine(argv);

  // The arguments are the runs of characters above code 32, in order.
  std::string joined;
  for (const std::string& element : argv) joined += ' ' + element;
  std::string expected;
  std::string got;
  for (char c : joined) {
    if (static_cast<unsigned char>(c) > 32) expected += c;
  }
  int n = 1;
  for (; n <= 64; ++n) {
    const std::string arg = argument(n);
    if (arg.empty()) break;
    for (char c : arg) require(static_cast<unsigned char>(c) > 32);
    got += arg;
  }
  require(argument(n + 1).empty() || n > 64);
  require(argument(0).empty());
  require(argument(-1).empty());
  require(n > 64 ? expected.starts_with(got) : got == expected);

  checkNumber(argument(4));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkNumber(text);
  checkArguments(text);
  return 0;
}
