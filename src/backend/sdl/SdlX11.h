// Noticing that the X server destroyed our window without asking (see SdlX11.cpp).
#pragma once
#include <SDL.h>

namespace orv {

// From now on errors about this window are taken as its destruction, not as fatal.
void watchX11Window(SDL_Window* window);
// Whether the window is gone, given the event just taken (or an error seen earlier).
bool x11WindowDestroyed(const SDL_Event& e);
bool x11WindowGone();

}  // namespace orv
