// The X display used directly: a destroyed window, waiting for input, small updates (see
// SdlX11.cpp).
#pragma once
#include <SDL.h>

#include <cstdint>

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
// An update of at most this many pixels (a typed character, the cursor) goes to the display
// as the pixels of one request; a larger one is better sent through shared memory, where
// there is any.
constexpr int64_t kSmallUpdatePixels = 128 * 128;
// Sends the rectangle r of the window's surface s to the display as the pixels of one request,
// which needs no answer: the surface may be drawn again as soon as this returns. False when
// that cannot be done here (not X11, or a surface layout the display does not take as is);
// the caller then updates the window through SDL.
bool x11PutRect(SDL_Window* window, SDL_Surface* s, const SDL_Rect& r);
// Whether frames can go to the window straight from the composed screen (an X11 window whose
// display takes our 0xAARRGGBB pixels as they are).
bool x11TakesFrames(SDL_Window* window);
// Sends the rectangle `part` of a frame (fw x fh pixels, 0xAARRGGBB) to (dx, dy) of the window
// as one request that needs no answer; the frame may change as soon as this returns.
bool x11PutFrame(SDL_Window* window, const uint32_t* frame, int fw, int fh, const SDL_Rect& part, int dx, int dy);
// Lets the display paint a part of the window in its background colour.
void x11ClearArea(SDL_Window* window, const SDL_Rect& r);

}  // namespace orv
