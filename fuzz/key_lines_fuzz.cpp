// Fuzz target for the key lines typed on standard input in real time: any
// bytes, handed over in chunks of any size, cut into lines and parsed; what
// is typed keeps its order and every message is safe to show on a terminal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "key_lines.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte sets the size of the chunks the rest arrives in, and the
  // longest line taken (short, so that short inputs reach the limit too).
  const std::size_t chunk = (data[0] & 63) + 1;
  const std::size_t maxLineBytes = std::size_t{16} << (data[0] >> 6);
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::size_t lines = 0;
  KeyLines keyLines(
      [&](const std::vector<ScriptedKey>& keys) {
        ++lines;
        int64_t previous = 0;
        for (const ScriptedKey& key : keys) {
          require(key.atMs >= previous);
          previous = key.atMs;
        }
      },
      [&](const std::string& message) {
        ++lines;
        require(message.rfind("key line ", 0) == 0);
        for (const char c : message) require(c >= 32 && c < 127);
      },
      maxLineBytes);
  for (std::size_t at = 0; at < input.size(); at += chunk) keyLines.take(input.substr(at, chunk));
  keyLines.end();

  // Every line was either typed or reported, and nothing else.
  std::size_t expected = 0;
  for (const char c : input) expected += c == '\n';
  if (!input.empty() && input.back() != '\n') ++expected;
  require(lines == expected);
  return 0;
}
