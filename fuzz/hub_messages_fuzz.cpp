// Fuzz target for what a screen says to the hub: any bytes are a message or a
// clear error, and a message taken holds only what the hub can use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "hub_protocol.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  ScreenMessage message;
  std::string error;
  if (!parseScreenMessage(text, &message, &error)) {
    require(!error.empty());
  } else {
    switch (message.kind) {
      case ScreenMessage::Kind::Hello:
        require(validScreenName(message.screen));
        require(message.args.size() <= 4);
        break;
      case ScreenMessage::Kind::State:
        require(message.state.is_object());
        break;
      case ScreenMessage::Kind::Key:
        require(message.code >= 0 && message.code <= 255);
        break;
      case ScreenMessage::Kind::Ack:
      case ScreenMessage::Kind::Picture:
        require(message.id >= 0);
        break;
      case ScreenMessage::Kind::Time:
        break;
      case ScreenMessage::Kind::Clock:
        require(message.clock.is_object() && message.clock.contains("state"));
        break;
    }
    if (message.kind == ScreenMessage::Kind::Picture) {
      require(message.pixels.size() == 640 * 480);
      for (const char c : message.pixels) require((c & ~15) == 0);
    }
  }
  // The same bytes as the fields of a restart: new arguments or an error.
  nlohmann::json fields;
  if (parseJsonBounded(text, &fields)) {
    std::vector<std::string> args = {"A", "B"};
    if (replaceArguments(fields, &args, &error)) {
      require(args.size() >= 2 && args.size() <= 4);
      for (const std::string& word : args)
        require(!word.empty() && word.find(' ') == std::string::npos);
    }
  }
  // Base64 reads back what it wrote.
  std::string decoded;
  require(decodeBase64(encodeBase64(text), &decoded) && decoded == text);
  return 0;
}
