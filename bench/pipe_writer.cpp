// A trivial Y4M writer for the stream benchmarks: the same black frame over and over, by write or
// vmsplice.
//
// Usage: pipe_writer write|vmsplice WIDTH HEIGHT 444|420 FRAMES
//
// Writes a YUV4MPEG2 stream of FRAMES frames to standard output, which is
// meant to be a pipe: what a reader takes from it is the reader's own limit,
// with next to nothing spent on the writing side. "vmsplice" hands the
// frame's pages to the pipe instead of copying them (the frame never
// changes, so the pages may stay referenced while the reader has them).
#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool writeAll(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t count = ::write(STDOUT_FILENO, data, size);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    data += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

bool spliceAll(const char* data, std::size_t size) {
  while (size > 0) {
    iovec piece{const_cast<char*>(data), size};
    const ssize_t count = ::vmsplice(STDOUT_FILENO, &piece, 1, 0);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    data += count;
    size -= static_cast<std::size_t>(count);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: pipe_writer write|vmsplice WIDTH HEIGHT 444|420 FRAMES\n");
    return 2;
  }
  const bool splice = std::strcmp(argv[1], "vmsplice") == 0;
  const long width = std::atol(argv[2]);
  const long height = std::atol(argv[3]);
  const bool full = std::strcmp(argv[4], "444") == 0;
  const long frames = std::atol(argv[5]);
  const std::string header = "YUV4MPEG2 W" + std::to_string(width) + " H" + std::to_string(height) +
                             " F25:1 Ip A1:1 " + (full ? "C444" : "C420") + "\n";
  const std::size_t luma = static_cast<std::size_t>(width * height);
  const std::size_t chroma = full ? luma : luma / 4;
  // Page-aligned, so that vmsplice hands over whole pages.
  const std::size_t bytes = 6 + luma + 2 * chroma;
  void* memory = nullptr;
  if (::posix_memalign(&memory, 4096, bytes) != 0) return 1;
  char* frame = static_cast<char*>(memory);
  std::memcpy(frame, "FRAME\n", 6);
  std::memset(frame + 6, 16, luma);
  std::memset(frame + 6 + luma, 128, 2 * chroma);
  // The pipe's size that miranox-render asks for.
  ::fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  if (!writeAll(header.data(), header.size())) return 1;
  for (long k = 0; k < frames; ++k) {
    if (!(splice ? spliceAll(frame, bytes) : writeAll(frame, bytes))) return 1;
  }
  return 0;
}
