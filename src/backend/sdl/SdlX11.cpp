// A window that another program destroys - a tool that kills windows, or an X server without
// a window manager to ask us first - must end the story the way a close does. Xlib answers
// every later request about the vanished window with an error, and its default answer to an
// error is to end the whole process with status 1, so the errors about our own window are
// taken here, and the window's destruction is turned into a close request.
#include "backend/sdl/SdlX11.h"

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

#else

void watchX11Window(SDL_Window*) {}
bool x11WindowDestroyed(const SDL_Event&) { return false; }
bool x11WindowGone() { return false; }

#endif

}  // namespace orv
