// Watches a region of an X screen in a tight loop and prints the realtime clock at each change.
//
// usage: digit_probe X Y WIDTH HEIGHT SECONDS   (on $DISPLAY's root window)
//
// Each line is "BEFORE AFTER\n": CLOCK_REALTIME in microseconds since 1970
// at the start of the last picture (XGetImage) that was still the same and
// at the end of the first one that differs: the X server took the change
// between the two. A reading of a small region takes tens of microseconds.
// The region is read only within 100 ms of each second: a change further
// from one is not seen.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// How far either side of each second the region is read.
constexpr int64_t kLookMicros = 100000;

int64_t realtimeMicros(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int64_t monotonicMicros(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

int main(int argc, char** argv) {
  if (argc != 6) {
    fprintf(stderr, "usage: digit_probe X Y WIDTH HEIGHT SECONDS\n");
    return 2;
  }
  const int x = atoi(argv[1]), y = atoi(argv[2]), width = atoi(argv[3]), height = atoi(argv[4]);
  const double seconds = atof(argv[5]);
  if (width <= 0 || height <= 0 || width > 256 || height > 256 || seconds <= 0 || seconds > 3600) {
    fprintf(stderr, "digit_probe: a region of at most 256 x 256 for at most an hour\n");
    return 2;
  }
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    fprintf(stderr, "digit_probe: cannot open the display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  const size_t bytes = static_cast<size_t>(width) * height * 4;
  std::vector<unsigned char> last(bytes);
  int haveLast = 0;
  const int64_t end = monotonicMicros() + static_cast<int64_t>(seconds * 1e6);
  int64_t before = 0;
  while (monotonicMicros() < end) {
    // Only around the machine's seconds (the hub's, when the hub runs
    // here) is the region read, so that the probe leaves the rest of the
    // machine to the screens; each look starts afresh.
    const int64_t intoSecond = realtimeMicros() % 1000000;
    if (intoSecond > kLookMicros && intoSecond < 1000000 - kLookMicros) {
      const int64_t wake = realtimeMicros() - intoSecond + 1000000 - kLookMicros;
      timespec at{static_cast<time_t>(wake / 1000000), static_cast<long>(wake % 1000000) * 1000};
      clock_nanosleep(CLOCK_REALTIME, TIMER_ABSTIME, &at, nullptr);
      haveLast = 0;
      continue;
    }
    const int64_t start = realtimeMicros();
    XImage* image = XGetImage(display, root, x, y, width, height, AllPlanes, ZPixmap);
    if (image == nullptr) break;
    const int64_t after = realtimeMicros();
    const size_t size = static_cast<size_t>(image->bytes_per_line) * height;
    const size_t used = size < bytes ? size : bytes;
    if (haveLast && std::memcmp(last.data(), image->data, used) != 0) {
      printf("%lld %lld\n", static_cast<long long>(before), static_cast<long long>(after));
      fflush(stdout);
    }
    std::memcpy(last.data(), image->data, used);
    haveLast = 1;
    before = start;
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return 0;
}
