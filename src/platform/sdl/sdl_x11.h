// The few Xlib calls the window backend makes itself: window manager check, error filter, watch.
#pragma once

#include <SDL.h>

// True when a window manager looks after the window's display. Full-screen
// through SDL asks the window manager for it; on an X server without one
// (Xvfb, a bare kiosk session) nobody answers, the window keeps its size
// while SDL sizes its surface for the whole display, and only a part shows.
// An EWMH window manager announces itself with _NET_SUPPORTING_WM_CHECK on
// the root window. Xlib is taken from the process (SDL has loaded it), so the
// program does not link against it.
bool windowManagerPresent(SDL_Window* window);

// Keeps X errors about a window that is gone from ending the program. Two
// are harmless: a message SDL sends to a window that has just been destroyed
// (BadWindow on X_SendEvent), which can happen when the window closes, and
// any BadWindow or BadDrawable that names the watched window (below): it was
// destroyed by another client, and the program ends as for a closed window.
// Other errors go to the handler that was installed before. Installed once,
// before SDL opens its connections to the X server; does nothing off X11.
void filterWindowErrors();

// Watches `window` for its destruction by another client (`xdotool
// windowclose`, XDestroyWindow): an X error that names it as missing, or its
// DestroyNotify (SDL hands the X events over as SDL_SYSWMEVENT, which this
// enables). Keep watching until the video subsystem has quit, so that SDL's
// own requests on a window that is gone are filtered too; nullptr stops.
void watchForDestruction(SDL_Window* window);
// Looks at one SDL_SYSWMEVENT for the watched window's DestroyNotify.
void noteWindowSystemEvent(const SDL_Event& event);
// True once the watched window has been found destroyed.
bool watchedWindowDestroyed();
