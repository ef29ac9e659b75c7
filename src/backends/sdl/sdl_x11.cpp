// The few Xlib calls the window backend makes itself: window manager check, error filter, watch.
#include "sdl/sdl_x11.h"

#include <SDL_syswm.h>

#include <atomic>

bool windowManagerPresent(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return true;
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem != SDL_SYSWM_X11) return true;
  using InternAtom = Atom (*)(Display*, const char*, Bool);
  using GetWindowProperty = int (*)(Display*, Window, Atom, long, long, Bool, Atom, Atom*, int*,
                                    unsigned long*, unsigned long*, unsigned char**);
  using Free = int (*)(void*);
  void* xlib = SDL_LoadObject("libX11.so.6");
  if (xlib == nullptr) return true;
  auto internAtom = reinterpret_cast<InternAtom>(SDL_LoadFunction(xlib, "XInternAtom"));
  auto getProperty =
      reinterpret_cast<GetWindowProperty>(SDL_LoadFunction(xlib, "XGetWindowProperty"));
  auto xfree = reinterpret_cast<Free>(SDL_LoadFunction(xlib, "XFree"));
  bool present = true;
  if (internAtom != nullptr && getProperty != nullptr && xfree != nullptr) {
    Display* display = info.info.x11.display;
    Atom check = internAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    present = false;
    if (check != None) {
      Atom type = None;
      int format = 0;
      unsigned long items = 0;
      unsigned long after = 0;
      unsigned char* data = nullptr;
      int status = getProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                               &type, &format, &items, &after, &data);
      present = status == Success && type == XA_WINDOW && items == 1;
      if (data != nullptr) xfree(data);
    }
  }
  SDL_UnloadObject(xlib);
  return present;
#else
  return true;
#endif
}

namespace {

// The watched window's X id (0: none) and whether it was found destroyed.
// Atomic: Xlib calls the error handler on the thread that made the request.
std::atomic<unsigned long> watchedWindow{0};
std::atomic<bool> watchedDestroyed{false};

}  // namespace

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);
ErrorHandler previousErrorHandler = nullptr;

// X_SendEvent: SDL wakes its waiting event loop with a message to the window
// over a second connection, which can reach the server after the window is
// gone. Xlib's default handler would end the program for that.
constexpr unsigned char kSendEventRequest = 25;

int filterXError(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow && error->request_code == kSendEventRequest) return 0;
  if (error->error_code == BadWindow || error->error_code == BadDrawable) {
    const unsigned long watched = watchedWindow.load();
    if (watched != 0 && error->resourceid == watched) watchedDestroyed.store(true);
    // Once the window is gone, SDL's requests about it and its frame fail
    // (some name a window SDL could not look up); the program is ending.
    if (watchedDestroyed.load()) return 0;
  }
  return previousErrorHandler != nullptr ? previousErrorHandler(display, error) : 0;
}

}  // namespace
#endif

void filterWindowErrors() {
#if defined(SDL_VIDEO_DRIVER_X11)
  static bool installed = false;
  if (installed) return;
  // Kept loaded: the handler stays installed for the life of the process.
  void* xlib = SDL_LoadObject("libX11.so.6");
  if (xlib == nullptr) return;
  using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
  auto setErrorHandler =
      reinterpret_cast<SetErrorHandler>(SDL_LoadFunction(xlib, "XSetErrorHandler"));
  if (setErrorHandler == nullptr) return;
  previousErrorHandler = setErrorHandler(filterXError);
  installed = true;
#endif
}

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// Called by SDL as it takes each event from the X server, before SDL acts on
// it: a DestroyNotify of the watched window counts at once.
int noteDestroyNotify(void* /*unused*/, SDL_Event* event) {
  if (event->type != SDL_SYSWMEVENT) return 1;
  const SDL_SysWMmsg* message = event->syswm.msg;
  if (message == nullptr || message->subsystem != SDL_SYSWM_X11) return 1;
  const XEvent& x = message->msg.x11.event;
  const unsigned long watched = watchedWindow.load();
  if (x.type == DestroyNotify && watched != 0 && x.xdestroywindow.window == watched) {
    watchedDestroyed.store(true);
  }
  return 1;
}

// Whether noteDestroyNotify is installed.
bool watching = false;

}  // namespace
#endif

void watchForDestruction(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (watching || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  watchedDestroyed.store(false);
  watchedWindow.store(info.info.x11.window);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  SDL_AddEventWatch(noteDestroyNotify, nullptr);
  watching = true;
#else
  (void)window;
#endif
}

void endWatchBeforeDestroying(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
  if (!watching) return;
  SDL_DelEventWatch(noteDestroyNotify, nullptr);
  SDL_EventState(SDL_SYSWMEVENT, SDL_IGNORE);
  watching = false;
  const Window watched = watchedWindow.exchange(0);
  if (!watchedDestroyed.load()) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  void* xlib = SDL_LoadObject("libX11.so.6");
  if (xlib == nullptr) return;
  using PutBackEvent = int (*)(Display*, XEvent*);
  auto putBack = reinterpret_cast<PutBackEvent>(SDL_LoadFunction(xlib, "XPutBackEvent"));
  if (putBack != nullptr) {
    XEvent unmap{};
    unmap.xunmap.type = UnmapNotify;
    unmap.xunmap.display = info.info.x11.display;
    unmap.xunmap.event = watched;
    unmap.xunmap.window = watched;
    putBack(info.info.x11.display, &unmap);
  }
  SDL_UnloadObject(xlib);
#else
  (void)window;
#endif
}

bool watchedWindowDestroyed() { return watchedDestroyed.load(); }
