// Reading typed key lines off their descriptor into the headless backend.
#include "typed_keys.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kKeyReadBytes = 4096;

}  // namespace

TypedKeys::TypedKeys(int fd)
    : fd_(fd),
      open_(fd >= 0),
      lines_([this](const std::vector<ScriptedKey>& keys) { headless_->typeKeys(keys); },
             [](const std::string& message) {
               std::fprintf(stderr, "miranox-render: %s\n", message.c_str());
             }) {}

bool TypedKeys::wantsInput() const {
  return open_ && headless_ != nullptr && headless_->typedKeysWaiting() < kMaxWaitingTypedKeys;
}

void TypedKeys::read() {
  char buffer[kKeyReadBytes];
  const ssize_t count = ::read(fd_, buffer, sizeof buffer);
  if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (count <= 0) {  // end of input or an error: no more key lines
    open_ = false;
    lines_.end();
    return;
  }
  lines_.take(std::string_view(buffer, static_cast<std::size_t>(count)));
}
