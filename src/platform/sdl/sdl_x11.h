// The few Xlib calls the window backend makes itself: the window manager check, the error filter.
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

// Keeps one harmless X error from ending the program: a message SDL sends to
// a window that has just been destroyed (BadWindow on X_SendEvent), which
// can happen when the window closes. Other errors go to the handler that was
// installed before. Does nothing off X11.
void ignoreStaleWindowErrors();
