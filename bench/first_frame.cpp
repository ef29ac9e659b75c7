// Time from starting a program to its first frame on the X screen: for the window start-up
// benchmark.
//
// Usage: first_frame TIMEOUT_SECONDS PROGRAM [ARGUMENT]...   (DISPLAY names the screen)
//
// Reads the middle row of the root window, starts the program, and reads the
// row again every 0.5 ms until more than a quarter of it is not black (a
// mapped window that has drawn nothing yet is black); prints the time from
// just before the program's exec to that moment in milliseconds, then stops
// the program (SIGTERM, then SIGKILL after a second). Exit status 1 when no
// frame came within the timeout.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

double nowMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// The share of the row's pixels that are not black.
double litShare(Display* display, Window root, int width, int y) {
  XImage* row = XGetImage(display, root, 0, y, static_cast<unsigned>(width), 1, AllPlanes, ZPixmap);
  if (row == nullptr) return 0.0;
  int lit = 0;
  for (int x = 0; x < width; ++x) lit += (XGetPixel(row, x, 0) & 0xFFFFFF) != 0;
  XDestroyImage(row);
  return static_cast<double>(lit) / width;
}

void stop(pid_t child) {
  ::kill(child, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (::waitpid(child, nullptr, WNOHANG) == child) return;
    ::usleep(10'000);
  }
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: first_frame TIMEOUT_SECONDS PROGRAM [ARGUMENT]...\n");
    return 2;
  }
  const double timeoutMs = std::atof(argv[1]) * 1000;
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "first_frame: cannot open the display\n");
    return 2;
  }
  const Window root = DefaultRootWindow(display);
  const int width = DisplayWidth(display, DefaultScreen(display));
  const int middle = DisplayHeight(display, DefaultScreen(display)) / 2;
  if (litShare(display, root, width, middle) > 0.25) {
    std::fprintf(stderr, "first_frame: the screen is not black before the start\n");
    return 2;
  }
  const double started = nowMs();
  const pid_t child = ::fork();
  if (child == 0) {
    ::execvp(argv[2], argv + 2);
    ::_exit(127);
  }
  while (nowMs() - started < timeoutMs) {
    if (litShare(display, root, width, middle) > 0.25) {
      std::printf("%.2f\n", nowMs() - started);
      stop(child);
      return 0;
    }
    if (::waitpid(child, nullptr, WNOHANG) == child) {
      std::fprintf(stderr, "first_frame: %s ended before showing a frame\n", argv[2]);
      return 1;
    }
    ::usleep(500);
  }
  stop(child);
  std::fprintf(stderr, "first_frame: no frame in %s s\n", argv[1]);
  return 1;
}
