// Whether a window manager looks after the window: the EWMH check on X11.
#include "platform/sdl/sdl_window_manager.h"

#include <SDL_syswm.h>

// Answers true whenever the check cannot be made: no window info, a driver other than X11, or Xlib
// or one of its functions not found. Only a completed X11 query can give false.
bool windowManagerPresent(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL_GetWindowWMInfo reads the version the caller filled in and fails without it.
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
  auto getProperty = reinterpret_cast<GetWindowProperty>(SDL_LoadFunction(xlib, "XGetWindowProperty"));
  auto xfree = reinterpret_cast<Free>(SDL_LoadFunction(xlib, "XFree"));
  bool present = true;
  if (internAtom != nullptr && getProperty != nullptr && xfree != nullptr) {
    Display* display = info.info.x11.display;
    // True means only-if-exists: None comes back when nobody on this server has ever named the
    // atom, so the property cannot be set either.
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
      // Success alone is not enough: a missing property also returns it, with type None and 0
      // items.
      present = status == Success && type == XA_WINDOW && items == 1;
      if (data != nullptr) xfree(data);
    }
  }
  // Must follow the last call through the three pointers; it gives back only the reference taken
  // above.
  SDL_UnloadObject(xlib);
  return present;
#else
  return true;
#endif
}
