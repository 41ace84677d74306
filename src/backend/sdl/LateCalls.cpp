// The program itself is not linked against SDL or Xlib: SDL brings some fifty libraries
// with it (sound servers, Wayland, input devices), and loading them is most of what a
// headless run or a script check would spend on starting. Each SDL and Xlib function the
// back ends call is defined here instead, and the first call of any of them loads the real
// library. A run that never opens a window, plays a sound or converts a picture through
// SDL never loads it.
//
// The definitions repeat the declarations of the libraries' own headers, so the compiler
// checks every signature against the installed headers. Only the program links this file;
// the tests link the libraries themselves.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

#include "backend/render/LoadedLater.h"

namespace {

struct Library {
    const char* name;     // the run-time name
    const char* devName;  // the name a development installation also has
    void* handle;
};

// Process-wide by nature: a library is loaded once into the process, whatever window asks.
Library sdl{"libSDL2-2.0.so.0", "libSDL2.so", nullptr};
Library xlib{"libX11.so.6", "libX11.so", nullptr};
Library xlibXcb{"libX11-xcb.so.1", "libX11-xcb.so", nullptr};
Library xcb{"libxcb.so.1", "libxcb.so", nullptr};

// Without the library the call cannot be made, and there is no sensible value to return in
// its place: the installation is broken, and saying so is all that is left.
void* lateSymbol(Library& lib, const char* name) {
    if (!lib.handle) lib.handle = orv::loadFirst({lib.name, lib.devName});
    void* fn = nullptr;
    if (lib.handle) orv::findIn(lib.handle, fn, name);
    if (!fn) {
        std::fprintf(stderr, "orvane: cannot load %s from %s: %s\n", name, lib.name,
                     orv::lastLoadError());
        std::exit(1);
    }
    return fn;
}

}  // namespace

// The pointer is looked up once, on the first call (thread-safe, as every local static).
#define ORV_LATE(lib, ret, name, params, args)                                              \
    extern "C" ret name params {                                                            \
        static const auto real = reinterpret_cast<decltype(&::name)>(lateSymbol(lib, #name)); \
        return real args;                                                                   \
    }

// SDL
ORV_LATE(sdl, int, SDL_InitSubSystem, (Uint32 flags), (flags))
ORV_LATE(sdl, void, SDL_QuitSubSystem, (Uint32 flags), (flags))
ORV_LATE(sdl, const char*, SDL_GetError, (void), ())
ORV_LATE(sdl, void, SDL_ClearError, (void), ())
ORV_LATE(sdl, SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value))
ORV_LATE(sdl, char*, SDL_getenv, (const char* name), (name))
ORV_LATE(sdl, int, SDL_strcasecmp, (const char* a, const char* b), (a, b))
ORV_LATE(sdl, const char*, SDL_GetCurrentVideoDriver, (void), ())
ORV_LATE(sdl, int, SDL_GetDisplayBounds, (int index, SDL_Rect* rect), (index, rect))
ORV_LATE(sdl, SDL_Window*, SDL_CreateWindow, (const char* title, int x, int y, int w, int h, Uint32 flags),
         (title, x, y, w, h, flags))
ORV_LATE(sdl, void, SDL_DestroyWindow, (SDL_Window* window), (window))
ORV_LATE(sdl, Uint32, SDL_GetWindowFlags, (SDL_Window* window), (window))
ORV_LATE(sdl, int, SDL_GetWindowDisplayIndex, (SDL_Window* window), (window))
ORV_LATE(sdl, void, SDL_GetWindowSize, (SDL_Window* window, int* w, int* h), (window, w, h))
ORV_LATE(sdl, void, SDL_GetWindowSizeInPixels, (SDL_Window* window, int* w, int* h), (window, w, h))
ORV_LATE(sdl, void, SDL_SetWindowSize, (SDL_Window* window, int w, int h), (window, w, h))
ORV_LATE(sdl, void, SDL_SetWindowPosition, (SDL_Window* window, int x, int y), (window, x, y))
ORV_LATE(sdl, int, SDL_SetWindowFullscreen, (SDL_Window* window, Uint32 flags), (window, flags))
ORV_LATE(sdl, void, SDL_SetWindowBordered, (SDL_Window* window, SDL_bool bordered), (window, bordered))
ORV_LATE(sdl, void, SDL_SetWindowResizable, (SDL_Window* window, SDL_bool resizable), (window, resizable))
ORV_LATE(sdl, void, SDL_SetWindowIcon, (SDL_Window* window, SDL_Surface* icon), (window, icon))
ORV_LATE(sdl, void, SDL_ShowWindow, (SDL_Window* window), (window))
ORV_LATE(sdl, SDL_bool, SDL_GetWindowWMInfo, (SDL_Window* window, SDL_SysWMinfo* info), (window, info))
ORV_LATE(sdl, SDL_Surface*, SDL_GetWindowSurface, (SDL_Window* window), (window))
ORV_LATE(sdl, int, SDL_UpdateWindowSurface, (SDL_Window* window), (window))
ORV_LATE(sdl, int, SDL_UpdateWindowSurfaceRects, (SDL_Window* window, const SDL_Rect* rects, int count),
         (window, rects, count))
ORV_LATE(sdl, void, SDL_StopTextInput, (void), ())
ORV_LATE(sdl, int, SDL_PollEvent, (SDL_Event* event), (event))
ORV_LATE(sdl, int, SDL_WaitEventTimeout, (SDL_Event* event, int timeout), (event, timeout))
ORV_LATE(sdl, int, SDL_PeepEvents,
         (SDL_Event* events, int count, SDL_eventaction action, Uint32 minType, Uint32 maxType),
         (events, count, action, minType, maxType))
ORV_LATE(sdl, void, SDL_FlushEvents, (Uint32 minType, Uint32 maxType), (minType, maxType))
ORV_LATE(sdl, void, SDL_PumpEvents, (void), ())
ORV_LATE(sdl, Uint8, SDL_EventState, (Uint32 type, int state), (type, state))
ORV_LATE(sdl, SDL_RWops*, SDL_RWFromFile, (const char* file, const char* mode), (file, mode))
ORV_LATE(sdl, SDL_RWops*, SDL_RWFromConstMem, (const void* mem, int size), (mem, size))
ORV_LATE(sdl, int, SDL_RWclose, (SDL_RWops* context), (context))
ORV_LATE(sdl, SDL_Surface*, SDL_CreateRGBSurfaceWithFormatFrom,
         (void* pixels, int width, int height, int depth, int pitch, Uint32 format),
         (pixels, width, height, depth, pitch, format))
ORV_LATE(sdl, void, SDL_FreeSurface, (SDL_Surface* surface), (surface))
ORV_LATE(sdl, SDL_Surface*, SDL_ConvertSurfaceFormat, (SDL_Surface* src, Uint32 format, Uint32 flags),
         (src, format, flags))
ORV_LATE(sdl, int, SDL_ConvertPixels,
         (int width, int height, Uint32 srcFormat, const void* src, int srcPitch, Uint32 dstFormat, void* dst,
          int dstPitch),
         (width, height, srcFormat, src, srcPitch, dstFormat, dst, dstPitch))
ORV_LATE(sdl, int, SDL_LockSurface, (SDL_Surface* surface), (surface))
ORV_LATE(sdl, void, SDL_UnlockSurface, (SDL_Surface* surface), (surface))
ORV_LATE(sdl, int, SDL_SetSurfaceBlendMode, (SDL_Surface* surface, SDL_BlendMode mode), (surface, mode))
ORV_LATE(sdl, int, SDL_SetColorKey, (SDL_Surface* surface, int flag, Uint32 key), (surface, flag, key))
ORV_LATE(sdl, int, SDL_FillRect, (SDL_Surface* dst, const SDL_Rect* rect, Uint32 color), (dst, rect, color))
ORV_LATE(sdl, Uint32, SDL_MapRGB, (const SDL_PixelFormat* format, Uint8 r, Uint8 g, Uint8 b), (format, r, g, b))
ORV_LATE(sdl, int, SDL_UpperBlit, (SDL_Surface* src, const SDL_Rect* srcRect, SDL_Surface* dst, SDL_Rect* dstRect),
         (src, srcRect, dst, dstRect))

// Xlib, for drawing straight into the window
ORV_LATE(xlib, XErrorHandler, XSetErrorHandler, (XErrorHandler handler), (handler))
ORV_LATE(xlib, GC, XCreateGC, (Display* display, Drawable d, unsigned long mask, XGCValues* values),
         (display, d, mask, values))
ORV_LATE(xlib, int, XFreeGC, (Display* display, GC gc), (display, gc))
ORV_LATE(xlib, GContext, XGContextFromGC, (GC gc), (gc))
ORV_LATE(xlib, XImage*, XCreateImage,
         (Display* display, Visual* visual, unsigned int depth, int format, int offset, char* data,
          unsigned int width, unsigned int height, int pad, int bytesPerLine),
         (display, visual, depth, format, offset, data, width, height, pad, bytesPerLine))
ORV_LATE(xlib, int, XPutImage,
         (Display* display, Drawable d, GC gc, XImage* image, int srcX, int srcY, int dstX, int dstY,
          unsigned int width, unsigned int height),
         (display, d, gc, image, srcX, srcY, dstX, dstY, width, height))
ORV_LATE(xlib, int, XClearArea,
         (Display* display, Window w, int x, int y, unsigned int width, unsigned int height, Bool exposures),
         (display, w, x, y, width, height, exposures))
ORV_LATE(xlib, int, XClearWindow, (Display* display, Window w), (display, w))
ORV_LATE(xlib, int, XSetWindowBackground, (Display* display, Window w, unsigned long pixel), (display, w, pixel))
ORV_LATE(xlib, Status, XGetWindowAttributes, (Display* display, Window w, XWindowAttributes* attributes),
         (display, w, attributes))
ORV_LATE(xlib, int, XEventsQueued, (Display* display, int mode), (display, mode))
ORV_LATE(xlib, int, XFlush, (Display* display), (display))
ORV_LATE(xlibXcb, xcb_connection_t*, XGetXCBConnection, (Display* display), (display))

// The X connection under Xlib, for small updates
ORV_LATE(xcb, int, xcb_flush, (xcb_connection_t* c), (c))
ORV_LATE(xcb, const struct xcb_setup_t*, xcb_get_setup, (xcb_connection_t* c), (c))
ORV_LATE(xcb, xcb_void_cookie_t, xcb_put_image,
         (xcb_connection_t* c, uint8_t format, xcb_drawable_t drawable, xcb_gcontext_t gc, uint16_t width,
          uint16_t height, int16_t dstX, int16_t dstY, uint8_t leftPad, uint8_t depth, uint32_t dataLen,
          const uint8_t* data),
         (c, format, drawable, gc, width, height, dstX, dstY, leftPad, depth, dataLen, data))
