// Drives the window program under its own Xvfb: screen grabs, typed keys, exit statuses.
#include "window_fixture.h"

#include <X11/Xlib.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/png_image.h"

// Runs an X server and the program under test as child processes and compares what the screen
// shows with a picture made by the render tool. A test starts the server first, since the program
// is told the display number the server has picked. It then sends keys, signals or a close message
// and reads the result back as a screen grab or an exit status. Each object keeps the process id
// of its child and ends and reaps it in its destructor. X requests go through shell tools, or
// through Xlib loaded at run time where those do not serve.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Runs a command line through the shell; its exit status and, if asked, what
// it wrote to standard output.
int runShell(const std::string& command, std::string* output) {
  // Only standard output comes through the pipe; a command that should be quiet on standard error
  // has to redirect it itself.
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  std::string text;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
  // pclose waits for the command to end and gives its wait status. Reading to end of file comes
  // first, so the command cannot block on a full pipe.
  int status = ::pclose(pipe);
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The tool name goes to the shell unquoted, so it has to be a plain word.
bool onPath(const std::string& tool) {
  return runShell("command -v " + tool + " >/dev/null 2>&1", nullptr) == 0;
}

void writePpm(const std::string& path, const Image& image) {
  std::ofstream out(path, std::ios::binary);
  // A binary PPM: the header ends with a single newline after the maximum value 255, and the raw
  // RGB bytes follow at once.
  out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.rgb.data()),
            static_cast<std::streamsize>(image.rgb.size()));
}

Image readPng(const std::string& path) {
  RgbImage png = decodePng(readFile(path));
  return Image{png.width, png.height, std::move(png.rgb)};
}

}  // namespace

// Names the first tool that was not found. `missing` must not be null and is left alone when the
// result is true.
bool haveWindowTools(std::string* missing) {
  for (const char* tool : {"Xvfb", "xdotool", "import"}) {
    if (!onPath(tool)) {
      *missing = tool;
      return false;
    }
  }
  return true;
}

XServer::~XServer() {
  // The window manager is a client of the server, so it is ended and reaped while the server is
  // still there.
  if (windowManagerPid_ > 0) {
    ::kill(windowManagerPid_, SIGTERM);
    int status = 0;
    ::waitpid(windowManagerPid_, &status, 0);
  }
  if (pid_ <= 0) return;
  // A process stopped by pause() would keep SIGTERM pending, and the waitpid below would never
  // return; it has to be continued first.
  resume();
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

bool XServer::start(int width, int height) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  std::string fd = std::to_string(fds[1]);
  pid_t pid = ::fork();
  if (pid < 0) return false;
  // The child keeps the pipe's write end open across exec, as -displayfd names it by number. With
  // -noreset the server keeps its state when its last client leaves, which happens often here:
  // each tool connects and goes again.
  if (pid == 0) {
    ::close(fds[0]);
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten",
             "tcp", "-noreset", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(fds[1]);
  // Set before the wait below, so that the destructor also ends a server that never reported a
  // display.
  pid_ = pid;
  // The server writes its display number once it takes connections.
  std::string number;
  pollfd wait{fds[0], POLLIN, 0};
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    // Waits in slices of 100 ms, so the deadline is checked even when the server stays silent.
    if (::poll(&wait, 1, 100) <= 0) continue;
    char c;
    ssize_t n = ::read(fds[0], &c, 1);
    // End of file: the server has exited without a full line, for example with 127 when Xvfb could
    // not be run. It is seen here because the parent has closed its own write end.
    if (n <= 0) break;
    if (c == '\n') break;
    number += c;
  }
  ::close(fds[0]);
  if (number.empty()) return false;
  number_ = std::atoi(number.c_str());
  width_ = width;
  height_ = height;
  return true;
}

int XServer::run(const std::string& command, std::string* output) const {
  // The assignment in front holds for one simple command only; in a pipeline or a list the later
  // commands would not get this DISPLAY.
  return runShell(std::string("DISPLAY=") + display() + " " + command, output);
}

Image XServer::grab() const {
  char pattern[] = "/tmp/miranox-grab-XXXXXX";
  // mkstemp fills in the X's and creates the file, which reserves the name; import then writes to
  // it by name.
  int fd = ::mkstemp(pattern);
  if (fd < 0) return {};
  ::close(fd);
  Image image;
  if (run("import -window root -depth 8 rgb:" + std::string(pattern) + " 2>/dev/null") == 0) {
    std::string bytes = readFile(pattern);
    // Raw RGB has no header, so the byte count is the only check on the size: a 640x480 screen
    // must give 921600 bytes. Anything else leaves the image empty.
    if (bytes.size() == static_cast<std::size_t>(width_) * height_ * 3) {
      image.width = width_;
      image.height = height_;
      image.rgb.assign(bytes.begin(), bytes.end());
    }
  }
  ::unlink(pattern);
  return image;
}

bool XServer::typeKeys(const std::string& keys) const {
  // Focus first: without a window manager nobody gives the window the
  // keyboard, and typed keys go where the focus is.
  // The keys go through XTest to the focus, not to the window by name: the
  // program may close its window before the last key is released.
  if (run("timeout 10 xdotool search --sync --name '^MIRANOX$' windowfocus --sync >/dev/null "
          "2>&1") != 0) {
    return false;
  }
  // `keys` is unquoted on purpose of use: names separated by spaces become separate arguments,
  // pressed one after the other.
  return run("xdotool key --delay 40 " + keys + " >/dev/null 2>&1") == 0;
}

bool XServer::startWindowManager() {
  std::string display = this->display();
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(null, STDERR_FILENO);
    ::setenv("DISPLAY", display.c_str(), 1);
    ::execlp("openbox", "openbox", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  // If openbox could not be run, the child has exited with 127 and the loop below runs out its 10
  // seconds; the destructor still reaps it.
  windowManagerPid_ = pid;
  // An EWMH window manager announces itself on the root window.
  auto deadline = Clock::now() + std::chrono::seconds(10);
  while (Clock::now() < deadline) {
    if (rootHasProperty("_NET_SUPPORTING_WM_CHECK")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool XServer::rootHasProperty(const char* name) const {
  void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (xlib == nullptr) return false;
  auto openDisplay = reinterpret_cast<Display* (*)(const char*)>(::dlsym(xlib, "XOpenDisplay"));
  auto internAtom =
      reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(::dlsym(xlib, "XInternAtom"));
  auto listProperties =
      reinterpret_cast<Atom* (*)(Display*, Window, int*)>(::dlsym(xlib, "XListProperties"));
  auto xfree = reinterpret_cast<int (*)(void*)>(::dlsym(xlib, "XFree"));
  auto closeDisplay = reinterpret_cast<int (*)(Display*)>(::dlsym(xlib, "XCloseDisplay"));
  bool found = false;
  if (openDisplay && internAtom && listProperties && xfree && closeDisplay) {
    // The new variable hides the member function of the same name even in its own initializer,
    // hence `this->`.
    if (Display* display = openDisplay(this->display().c_str())) {
      // True means only look the atom up. None says that no client has ever made this name, so no
      // window can have the property and the listing is skipped with count at 0.
      Atom wanted = internAtom(display, name, True);
      int count = 0;
      Atom* atoms =
          wanted == None ? nullptr : listProperties(display, DefaultRootWindow(display), &count);
      for (int i = 0; i < count; ++i) found = found || atoms[i] == wanted;
      if (atoms != nullptr) xfree(atoms);
      closeDisplay(display);
    }
  }
  ::dlclose(xlib);
  return found;
}

bool XServer::waitForWindow() const {
  // Unlike the searches in typeKeys and closeWindow, this one asks for a visible window, not just
  // an existing one.
  return run("timeout 10 xdotool search --sync --onlyvisible --name '^MIRANOX$' >/dev/null 2>&1") ==
         0;
}

void XServer::pause() const {
  // The check matters: kill with a pid of -1 would signal every process the user may signal.
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void XServer::resume() const {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

bool XServer::closeWindow() const {
  std::string id;
  if (run("timeout 10 xdotool search --sync --name '^MIRANOX$' 2>/dev/null", &id) != 0)
    return false;
  // WM_DELETE_WINDOW, the message a window manager sends for its close
  // button. Xlib is opened at run time, so the tests do not link it.
  void* xlib = ::dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (xlib == nullptr) return false;
  auto openDisplay = reinterpret_cast<Display* (*)(const char*)>(::dlsym(xlib, "XOpenDisplay"));
  auto internAtom =
      reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(::dlsym(xlib, "XInternAtom"));
  auto sendEvent = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(
      ::dlsym(xlib, "XSendEvent"));
  auto flush = reinterpret_cast<int (*)(Display*)>(::dlsym(xlib, "XFlush"));
  auto closeDisplay = reinterpret_cast<int (*)(Display*)>(::dlsym(xlib, "XCloseDisplay"));
  bool sent = false;
  if (openDisplay && internAtom && sendEvent && flush && closeDisplay) {
    if (Display* display = openDisplay(this->display().c_str())) {
      XEvent event{};
      event.xclient.type = ClientMessage;
      // The search prints decimal ids, one to a line; strtoul stops at the first newline and so
      // takes the first window.
      event.xclient.window = std::strtoul(id.c_str(), nullptr, 10);
      event.xclient.message_type = internAtom(display, "WM_PROTOCOLS", False);
      // Format 32 means the data is read as longs, so the protocol atom goes into l[0] and the
      // time into l[1].
      event.xclient.format = 32;
      event.xclient.data.l[0] = static_cast<long>(internAtom(display, "WM_DELETE_WINDOW", False));
      event.xclient.data.l[1] = CurrentTime;
      // With an empty event mask the event goes to the client that created the window. The result
      // tells that the message was sent, not that the program acted on it.
      sent = sendEvent(display, event.xclient.window, False, NoEventMask, &event) != 0;
      flush(display);
      closeDisplay(display);
    }
  }
  ::dlclose(xlib);
  return sent;
}

Program::Program(const std::string& exe, const std::vector<std::string>& args,
                 const std::map<std::string, std::string>& env, const std::string& errPath) {
  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry = *e;
    // rfind with position 0 matches only at the start of the entry. Settings of the person running
    // the tests must not change the picture, so MIRANOX_ variables are dropped as well.
    if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("SDL_", 0) == 0 ||
        entry.rfind("MIRANOX_", 0) == 0) {
      continue;
    }
    environment.push_back(entry);
  }
  // In the sanitizer build the program reports leaks of the libraries it
  // loads (SDL, D-Bus) at exit; those are suppressed, its own are not.
  std::string lsan = "suppressions=" MIRANOX_SOURCE_DIR "/tests/backends/sdl/lsan.supp";
  for (auto it = environment.begin(); it != environment.end(); ++it) {
    if (it->rfind("LSAN_OPTIONS=", 0) == 0) {
      // 13 is the length of "LSAN_OPTIONS=". An inherited value "verbosity=1" becomes
      // "verbosity=1:suppressions=...", so both hold in one variable. The loop must end after the
      // erase, which makes `it` invalid.
      lsan = it->substr(13) + ":" + lsan;
      environment.erase(it);
      break;
    }
  }
  environment.push_back("LSAN_OPTIONS=" + lsan);
  for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
  std::vector<char*> envp;
  // These pointers lead into the strings of `environment`, which must not change from here until
  // the fork; the same goes for argvText below.
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::vector<std::string> argvText{exe};
  argvText.insert(argvText.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& arg : argvText) argv.push_back(arg.data());
  argv.push_back(nullptr);

  // All strings and arrays are ready before the fork, so the child has only to open files,
  // redirect and exec.
  pid_t pid = ::fork();
  if (pid < 0) return;
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    // Truncated at each start, so a test reads only this run's messages. If the file cannot be
    // opened, standard error goes to /dev/null.
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::dup2(err >= 0 ? err : null, STDERR_FILENO);
    ::execve(exe.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
  // started() thus tells only that the fork worked; a program that could not be executed shows up
  // as exit status 127 in waitExit.
  pid_ = pid;
}

Program::~Program() {
  // A set status_ means the child is already reaped and its pid may belong to another process.
  // SIGKILL also ends a program that hangs on a paused server.
  if (pid_ <= 0 || status_) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

void Program::signal(int signalNumber) const {
  if (pid_ > 0 && !status_) ::kill(pid_, signalNumber);
}

std::optional<int> Program::waitExit(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls answer from the stored status.
  if (status_ || pid_ <= 0) return status_;
  auto deadline = Clock::now() + timeout;
  for (;;) {
    int status = 0;
    pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      // A program killed by SIGTERM (15) gives 143, as a shell would report it.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return status_;
    }
    // Checked after waitpid, so even a timeout of zero looks at the child once.
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Image renderReference(const ScratchDir& dir, const std::vector<std::string>& options,
                      const std::vector<std::string>& args) {
  // Every argument is quoted by itself, so captions with spaces or shell characters arrive
  // unchanged.
  std::string command = shellQuote(MIRANOX_RENDER_EXE);
  for (const std::string& option : options) command.append(" ").append(shellQuote(option));
  command += " --png " + shellQuote(dir.path("reference.png")) + " --";
  for (const std::string& arg : args) command.append(" ").append(shellQuote(arg));
  if (runShell(command + " >/dev/null 2>&1", nullptr) != 0) return {};
  // Each call uses the same file name in `dir`, so the picture is read into memory before another
  // call replaces it.
  return readPng(dir.path("reference.png"));
}

Image fullScreenView(const Image& picture, int width, int height) {
  // Whole-number division gives the scale: 640x480 on 1920x1080 is min(3, 2) = 2, on 1366x768
  // min(2, 1) = 1. The picture must not be empty, as its sizes are divisors.
  return centredView(picture, width, height,
                     std::max(1, std::min(width / picture.width, height / picture.height)));
}

// The scaled picture must fit the screen, since the copy has no bounds checks.
Image centredView(const Image& picture, int width, int height, int scale) {
  Image view;
  view.width = width;
  view.height = height;
  view.rgb.assign(static_cast<std::size_t>(width) * height * 3, 0);
  // For 640x480 at scale 2 on 1920x1080 the borders are (1920 - 1280) / 2 = 320 and (1080 - 960) /
  // 2 = 60.
  int left = (width - picture.width * scale) / 2;
  int top = (height - picture.height * scale) / 2;
  for (int y = 0; y < picture.height * scale; ++y) {
    for (int x = 0; x < picture.width * scale; ++x) {
      // Dividing by the scale repeats pixels: at scale 2 the columns 0 and 1 both read picture
      // column 0.
      const uint8_t* from =
          &picture.rgb[(static_cast<std::size_t>(y / scale) * picture.width + x / scale) * 3];
      uint8_t* to = &view.rgb[(static_cast<std::size_t>(top + y) * width + left + x) * 3];
      std::memcpy(to, from, 3);
    }
  }
  return view;
}

std::string describeDifference(const Image& actual, const Image& expected) {
  // Sizes come first because the loops below use the same coordinates in both pictures. A failed
  // grab ends here as "size 0x0".
  if (actual.width != expected.width || actual.height != expected.height) {
    return "size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) +
           ", expected " + std::to_string(expected.width) + "x" + std::to_string(expected.height);
  }
  long count = 0;
  int firstX = -1, firstY = -1;
  for (int y = 0; y < actual.height; ++y) {
    for (int x = 0; x < actual.width; ++x) {
      if (actual.at(x, y) == expected.at(x, y)) continue;
      if (count++ == 0) {
        firstX = x;
        firstY = y;
      }
    }
  }
  if (count == 0) return {};
  char text[160];
  // at() packs a pixel as 0xRRGGBB, so six hex digits show red, green and blue in order.
  std::snprintf(text, sizeof text, "%ld pixels differ, the first at (%d, %d): %06x, expected %06x",
                count, firstX, firstY, actual.at(firstX, firstY), expected.at(firstX, firstY));
  return text;
}

std::string waitForScreen(const XServer& x, const Image& expected,
                          std::chrono::milliseconds timeout, const std::string& label) {
  auto deadline = Clock::now() + timeout;
  Image shown;
  std::string difference;
  // Grabs at least once, whatever the timeout. A failed grab counts as a difference and is tried
  // again.
  do {
    shown = x.grab();
    difference = describeDifference(shown, expected);
    if (difference.empty()) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (Clock::now() < deadline);
  // The label becomes part of a file name in a shared folder, so tests running side by side need
  // different ones.
  std::string base = "/tmp/miranox-window-" + label;
  // If the last grab failed there is no picture to write, and only the expected one is saved.
  if (shown.width > 0) writePpm(base + "-actual.ppm", shown);
  writePpm(base + "-expected.ppm", expected);
  return difference + " (pictures in " + base + "-actual.ppm and -expected.ppm)";
}
