// Noticing that the X server destroyed our window without asking (see SdlX11.cpp).
#pragma once
#include <SDL.h>

namespace orv {

// From now on errors about this window are taken as its destruction, not as fatal.
void watchX11Window(SDL_Window* window);
// Whether the window is gone, given the event just taken (or an error seen earlier).
bool x11WindowDestroyed(const SDL_Event& e);
bool x11WindowGone();
// Gives the window a black background that the display paints by itself; false when that
// cannot be done (not an X11 window).
bool x11BlackBackground(SDL_Window* window);
// Waits up to timeoutMs (negative: no limit) until the display connection has something to
// read or a signal arrives: 1 when there may be input, 0 when the time passed, -1 when the
// window is not an X11 one (the caller then waits through SDL).
int x11WaitInput(SDL_Window* window, int timeoutMs);

}  // namespace orv
