// A window that another program destroys - a tool that kills windows, or an X server without
// a window manager to ask us first - must end the story the way a close does. Xlib answers
// every later request about the vanished window with an error, and its default answer to an
// error is to end the whole process with status 1, so the errors about our own window are
// taken here, and the window's destruction is turned into a close request.
#include "backend/sdl/SdlX11.h"

#include <poll.h>
#include <SDL_syswm.h>

namespace orv {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

XErrorHandler previousHandler = nullptr;
unsigned long watchedWindow = 0;
bool windowGone = false;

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
    // Events already read from the connection, or requests not yet sent (the display answers
    // them with events we would wait for), come first.
    XFlush(display);
    if (XEventsQueued(display, QueuedAlready) > 0) return 1;
    pollfd p{ConnectionNumber(display), POLLIN, 0};
    const int n = poll(&p, 1, timeoutMs);
    // A signal (the request to end) ends the wait too: SDL turns it into an event.
    return n == 0 ? 0 : 1;
}

#else

void watchX11Window(SDL_Window*) {}
bool x11WindowDestroyed(const SDL_Event&) { return false; }
bool x11WindowGone() { return false; }
bool x11BlackBackground(SDL_Window*) { return false; }
int x11WaitInput(SDL_Window*, int) { return -1; }

#endif

}  // namespace orv
