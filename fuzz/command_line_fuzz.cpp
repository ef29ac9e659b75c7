// Fuzz target for the render tool's option parser: the input is its
// arguments, separated by NUL bytes, and every command line it accepts must
// describe a run the tool can make.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <numeric>
#include <string>
#include <vector>

#include "render_options.h"
#include "time_arguments.h"

namespace {

void require(bool condition) {
  // abort() still fires when NDEBUG is defined, unlike assert, so a broken property stops the
  // fuzzer in any build.
  if (!condition) std::abort();
}

constexpr std::size_t kMaxArguments = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words{"miranox-render"};
  std::string word;
  for (std::size_t i = 0; i < size && words.size() < kMaxArguments; ++i) {
    // Two NULs in a row make an empty argument: "a", NUL, NUL, "b" gives "a", "" and "b".
    if (data[i] == 0) {
      words.push_back(word);
      word.clear();
    } else {
      word += static_cast<char>(data[i]);
    }
  }
  // The last word needs no closing NUL, and a closing NUL adds no empty argument.
  if (!word.empty() && words.size() < kMaxArguments) words.push_back(word);
  std::vector<char*> argv;
  // These pointers reach into the strings of words, so words must not grow or change from here on.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  Options options;
  const int status = parseOptions(static_cast<int>(words.size()), argv.data(), &options);
  require(status == 0 || status == kExitUsage);
  if (status != 0 || options.help || options.version) return 0;

  const StreamOptions& streams = options.streams;
  require(streams.frameRate.num >= 1 && streams.frameRate.den >= 1);
  // Multiplying by den compares the exact fraction, where an integer division would round 121/2
  // down to 60.
  require(streams.frameRate.num <= kMaxFramesPerSecond * streams.frameRate.den);
  require(std::gcd(streams.frameRate.num, streams.frameRate.den) == 1);
  require(streams.sampleRate >= kMinSampleRate && streams.sampleRate <= kMaxSampleRate);
  const int64_t stop = options.config.stopAfterMs;
  require((stop >= 0 && stop <= kMaxRunSeconds * 1000) || (streams.realtime && stop == kEndlessMs));
  require(!(options.y4mPath == "-" && options.wavPath == "-"));
  // Two bytes a sample: 1000 ms at 48000 Hz gives 96000. An endless run has no size to check.
  if (options.wavPath && stop != kEndlessMs)
    require(2 * static_cast<uint64_t>(stop) * streams.sampleRate / 1000 <= kMaxWavDataBytes);
  int64_t previous = 0;
  for (const ScriptedKey& key : options.config.keys) {
    // Equal times pass; only a step backwards fails.
    require(key.atMs >= previous && key.atMs <= kMaxRunSeconds * 1000);
    previous = key.atMs;
  }
  return 0;
}
