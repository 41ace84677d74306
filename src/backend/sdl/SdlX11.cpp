// What the SDL back end does with the X display directly: notices a destroyed window, waits
// for input with one poll, and sends small updates without waiting for an answer.
//
// A window that another program destroys - a tool that kills windows, or an X server without
// a window manager to ask us first - must end the story the way a close does. Xlib answers
// every later request about the vanished window with an error, and its default answer to an
// error is to end the whole process with status 1, so the errors about our own window are
// taken here, and the window's destruction is turned into a close request.
#include "backend/sdl/SdlX11.h"

#include <X11/Xutil.h>
#include <poll.h>
#include <SDL_syswm.h>

namespace orv {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

XErrorHandler previousHandler = nullptr;
unsigned long watchedWindow = 0;
bool windowGone = false;
// The last request sent to the display by a flush of ours.
unsigned long flushedUpTo = 0;

int onXError(Display* display, XErrorEvent* e) {
    const bool aboutOurWindow = e->resourceid == watchedWindow;
    const bool windowKind = e->error_code == BadWindow || e->error_code == BadDrawable || e->error_code == BadMatch;
    if (watchedWindow && windowKind && (aboutOurWindow || windowGone)) {
        windowGone = true;
        return 0;
    }
    return previousHandler ? previousHandler(display, e) : 0;
}

}  // namespace

void watchX11Window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    watchedWindow = info.info.x11.window;
    windowGone = false;
    // Installed for good: the window's own clean-up at the end still talks about it.
    if (!previousHandler) previousHandler = XSetErrorHandler(onXError);
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool x11WindowDestroyed(const SDL_Event& e) {
    if (e.type == SDL_SYSWMEVENT && e.syswm.msg && e.syswm.msg->subsystem == SDL_SYSWM_X11) {
        const XEvent& x = e.syswm.msg->msg.x11.event;
        if (x.type == DestroyNotify && x.xdestroywindow.window == watchedWindow) windowGone = true;
    }
    return windowGone;
}

bool x11WindowGone() { return windowGone; }

namespace {
bool x11Info(SDL_Window* window, SDL_SysWMinfo& info) {
    SDL_VERSION(&info.version);
    return window && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11;
}
}  // namespace

bool x11BlackBackground(SDL_Window* window) {
    SDL_SysWMinfo info;
    if (!x11Info(window, info)) return false;
    Display* d = info.info.x11.display;
    XSetWindowBackground(d, info.info.x11.window, BlackPixel(d, DefaultScreen(d)));
    XClearWindow(d, info.info.x11.window);
    return true;
}

int x11WaitInput(SDL_Window* window, int timeoutMs) {
    static Display* display = nullptr;
    static SDL_Window* known = nullptr;
    if (window != known) {
        SDL_SysWMinfo info;
        display = x11Info(window, info) ? info.info.x11.display : nullptr;
        known = window;
    }
    if (!display) return -1;
    // Requests not yet sent go first (the display may answer them with events we would wait
    // for). Xlib's flush also reads the connection, so it is skipped when no request has been
    // made since the last one: between the typewriter's ticks that is the usual case.
    const unsigned long request = reinterpret_cast<_XPrivDisplay>(display)->request;
    if (request != flushedUpTo) {
        XFlush(display);
        flushedUpTo = request;
    }
    // Events already read from the connection come first.
    if (XEventsQueued(display, QueuedAlready) > 0) return 1;
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    const int n = poll(&p, 1, timeoutMs);
    // A signal (the request to end) ends the wait too: SDL turns it into an event.
    return n == 0 ? 0 : 1;
}

namespace {
// What x11PutRect needs of the window, looked up once per window and surface.
struct PutTarget {
    SDL_Window* window = nullptr;
    void* pixels = nullptr;
    int w = 0, h = 0, pitch = 0;
    Display* display = nullptr;
    Window xid = 0;
    GC gc = nullptr;
    XImage* image = nullptr;
    bool usable = false;
};
PutTarget target;

void dropImage() {
    if (target.image) {
        // The pixels are SDL's: only the description is freed.
        target.image->data = nullptr;
        XDestroyImage(target.image);
        target.image = nullptr;
    }
}
}  // namespace

bool x11PutRect(SDL_Window* window, SDL_Surface* s, const SDL_Rect& r) {
    if (!window || !s || windowGone) return false;
    if (window != target.window) {
        dropImage();
        if (target.gc) XFreeGC(target.display, target.gc);
        target = PutTarget{};
        target.window = window;
        SDL_SysWMinfo info;
        if (!x11Info(window, info)) return false;
        target.display = info.info.x11.display;
        target.xid = info.info.x11.window;
        target.gc = XCreateGC(target.display, target.xid, 0, nullptr);
    }
    if (!target.gc) return false;
    if (s->pixels != target.pixels || s->w != target.w || s->h != target.h || s->pitch != target.pitch) {
        dropImage();
        target.pixels = s->pixels;
        target.w = s->w;
        target.h = s->h;
        target.pitch = s->pitch;
        target.usable = false;
        XWindowAttributes a;
        // Only the layout SDL itself gives a 24-bit display: four bytes a pixel, in the
        // machine's own order.
        if (s->format->BytesPerPixel == 4 && XGetWindowAttributes(target.display, target.xid, &a) &&
            (a.depth == 24 || a.depth == 32)) {
            target.image = XCreateImage(target.display, a.visual, static_cast<unsigned>(a.depth), ZPixmap, 0,
                                        static_cast<char*>(s->pixels), static_cast<unsigned>(s->w),
                                        static_cast<unsigned>(s->h), 32, s->pitch);
            target.usable = target.image && target.image->bits_per_pixel == 32;
        }
    }
    if (!target.usable) return false;
    XPutImage(target.display, target.xid, target.gc, target.image, r.x, r.y, r.x, r.y, static_cast<unsigned>(r.w),
              static_cast<unsigned>(r.h));
    XFlush(target.display);
    flushedUpTo = reinterpret_cast<_XPrivDisplay>(target.display)->request;
    return true;
}

#else

void watchX11Window(SDL_Window*) {}
bool x11WindowDestroyed(const SDL_Event&) { return false; }
bool x11WindowGone() { return false; }
bool x11BlackBackground(SDL_Window*) { return false; }
int x11WaitInput(SDL_Window*, int) { return -1; }
bool x11PutRect(SDL_Window*, SDL_Surface*, const SDL_Rect&) { return false; }

#endif

}  // namespace orv
