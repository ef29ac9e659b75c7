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

// Keeps X errors about a window that is gone from ending the program: a
// message SDL sends to a window that has just been destroyed (BadWindow on
// X_SendEvent), which can happen when the window closes; and, once the
// watched window (below) has been destroyed by another client, every
// BadWindow and BadDrawable: SDL's requests about that window and its frame,
// while the program ends as for a closed window. Other errors go to the
// handler that was installed before. Installed once, before SDL opens its
// connections to the X server; does nothing off X11.
void filterWindowErrors();

// Watches `window` for its destruction by another client (`xdotool
// windowclose`, XDestroyWindow): an X error that names it as missing, or its
// DestroyNotify as SDL takes it from the server (SDL_SYSWMEVENT, which this
// enables).
void watchForDestruction(SDL_Window* window);
// Ends the watch, before the program destroys `window` itself. A window found
// destroyed stays so, and the errors about it stay filtered, until the next
// watch. SDL hides a window before it destroys it and waits for the server's
// UnmapNotify, which a window that is gone no longer sends: for such a
// window a stand-in UnmapNotify is put back in SDL's queue of X events.
void endWatchBeforeDestroying(SDL_Window* window);
// True once the watched window has been found destroyed.
bool watchedWindowDestroyed();
