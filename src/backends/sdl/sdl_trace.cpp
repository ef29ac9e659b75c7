// A timeline of what the window backend does, for measuring its timing from outside.
#include "sdl/sdl_trace.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

class TraceFile {
 public:
  TraceFile() {
    const char* path = std::getenv("MIRANOX_TRACE");
    // An unset or empty variable, or a failed open, leaves file_ null, which turns tracing off.
    if (path != nullptr && *path != '\0') file_ = std::fopen(path, "w");
  }
  ~TraceFile() {
    if (file_ != nullptr) std::fclose(file_);
  }
  TraceFile(const TraceFile&) = delete;
  TraceFile& operator=(const TraceFile&) = delete;

  bool on() const { return file_ != nullptr; }

  void write(int64_t nowMicros, const char* fields, std::va_list args) {
    // Held across all three prints so that lines from different threads cannot mix.
    std::lock_guard<std::mutex> lock(mutex_);
    // With nowMicros 5, fields "\"key\":%d" and argument 13, the line is {"us":5,"key":13}.
    std::fprintf(file_, "{\"us\":%lld,", static_cast<long long>(nowMicros));
    std::vfprintf(file_, fields, args);
    std::fputs("}\n", file_);
  }

 private:
  std::FILE* file_ = nullptr;
  std::mutex mutex_;
};

TraceFile& traceFile() {
  // Built on first use, so the environment is read once.
  static TraceFile file;
  return file;
}

}  // namespace

bool traceOn() { return traceFile().on(); }

void traceEvent(int64_t nowMicros, const char* fields, ...) {
  // write() uses file_ unchecked, so this test must come first.
  if (!traceOn()) return;
  std::va_list args;
  va_start(args, fields);
  traceFile().write(nowMicros, fields, args);
  va_end(args);
}
