// Fuzz target for the command line's way from UTF-8 to code page 437 and the
// state's way back: any bytes as arguments, with the properties every result
// must keep.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "miranox.h"
#include "services/command_line.h"
#include "text/code_page_437.h"
#include "text/stroked_font.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

bool isUtf8(std::string_view text) {
  std::size_t position = 0;
  while (position < text.size()) {
    if (!readUtf8(text, &position)) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A zero byte parts the arguments, as it does in argv.
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back() += static_cast<char>(data[i]);
    }
  }
  const ProgramArguments result = argumentsFromUtf8(args);
  require(result.words.size() == args.size());
  bool anyQuestionMarkMade = false;
  for (std::size_t a = 0; a < args.size(); ++a) {
    const std::string& word = result.words[a];
    // One character for each character of the input, never more.
    require(word.size() <= args[a].size());
    for (const char c : word) {
      const auto code = static_cast<uint8_t>(c);
      require(code < 128 || strokedFontsDraw(code));
    }
    // Back to UTF-8 the word is well formed, and the same as the input where
    // nothing had to become '?'.
    const std::string back = codePage437ToUtf8(word);
    require(isUtf8(back));
    if (back != args[a]) anyQuestionMarkMade = true;
  }
  // Only the captions warn, the first two words of the command tail: a
  // warning means a '?' was made, and with no more words than the captions
  // every '?' was made in one.
  setCommandLine(result.words);
  const bool onlyCaptions = argument(3).empty();
  if (!result.warnings.empty()) require(anyQuestionMarkMade);
  if (onlyCaptions) require(anyQuestionMarkMade == !result.warnings.empty());
  return 0;
}
