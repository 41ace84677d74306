// What the SDL back end does with the X display directly: notices a destroyed window, waits
// for input with one poll, and sends pixels without waiting for an answer (small updates from
// the window's surface, or whole frames straight from the composed screen).
//
// A window that another program destroys - a tool that kills windows, or an X server without
// a window manager to ask us first - must end the story the way a close does. Xlib answers
// every later request about the vanished window with an error, and its default answer to an
// error is to end the whole process with status 1, so the errors about our own window are
// taken here, and the window's destruction is turned into a close request.
#include "backend/sdl/SdlX11.h"

#include <X11/Xlib-xcb.h>
#include <X11/Xutil.h>
#include <poll.h>
#include <SDL_syswm.h>
#include <xcb/xcb.h>

#include <cstring>
#include <vector>

namespace orv {

#if defined(SDL_VIDEO_DRIVER_X11)
namespace {

// Process-wide by nature: Xlib has one error handler for the whole process, and it is
// called with no pointer of ours, so what it must know lives here (one window at a time).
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

// The X side of the window, looked up once: the display connection, the window, and what
// has been made for drawing into it.
struct X11Window {
    SDL_Window* window = nullptr;
    Display* display = nullptr;
    Window xid = 0;
    GC gc = nullptr;
    // What the window's visual is, asked once: 0 not yet, 1 four bytes a pixel that the
    // display takes as they are (0x00RRGGBB), -1 anything else.
    int layout = 0;
    Visual* visual = nullptr;
    int depth = 0;
    // The pixels the image describes; they stay their owner's (SDL's surface or our screen).
    const void* pixels = nullptr;
    int w = 0, h = 0, pitch = 0;
    XImage* image = nullptr;
    bool imageUsable = false;
    // The connection under Xlib, for small updates; null when the display takes our rows
    // in another byte order (Xlib then converts them).
    xcb_connection_t* xcb = nullptr;
    bool xcbTried = false;
    std::vector<uint32_t> rows;
};
X11Window x11;

void dropImage() {
    if (x11.image) {
        // The pixels are not the image's: only the description is freed.
        x11.image->data = nullptr;
        XDestroyImage(x11.image);
        x11.image = nullptr;
    }
}

// The X side of this window, or nothing when it is not an X11 window.
X11Window* x11Of(SDL_Window* window) {
    if (!window) return nullptr;
    if (window != x11.window) {
        dropImage();
        if (x11.gc) XFreeGC(x11.display, x11.gc);
        x11 = X11Window{};
        x11.window = window;
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
            x11.display = info.info.x11.display;
            x11.xid = info.info.x11.window;
        }
    }
    return x11.display ? &x11 : nullptr;
}

// The last request sent to the display by a flush of ours.
unsigned long flushedUpTo = 0;

// Sends what is queued. Xlib's flush also reads the connection, so a caller that only needs
// requests sent skips it when no request has been made since the last one.
void flush(Display* d) {
    XFlush(d);
    flushedUpTo = reinterpret_cast<_XPrivDisplay>(d)->request;
}
bool unsent(Display* d) { return reinterpret_cast<_XPrivDisplay>(d)->request != flushedUpTo; }

}  // namespace

void watchX11Window(SDL_Window* window) {
    const X11Window* w = x11Of(window);
    if (!w) return;
    watchedWindow = w->xid;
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

bool x11BlackBackground(SDL_Window* window) {
    X11Window* w = x11Of(window);
    if (!w) return false;
    XSetWindowBackground(w->display, w->xid, BlackPixel(w->display, DefaultScreen(w->display)));
    XClearWindow(w->display, w->xid);
    return true;
}

int x11WaitInput(SDL_Window* window, int timeoutMs) {
    X11Window* w = x11Of(window);
    if (!w) return -1;
    // Requests not yet sent go first (the display may answer them with events we would wait
    // for); between the typewriter's ticks there are usually none.
    if (unsent(w->display)) flush(w->display);
    // Events already read from the connection come first.
    if (XEventsQueued(w->display, QueuedAlready) > 0) return 1;
    pollfd p{ConnectionNumber(w->display), POLLIN, 0};
    const int n = poll(&p, 1, timeoutMs);
    // A signal (the request to end) ends the wait too: SDL turns it into an event.
    return n == 0 ? 0 : 1;
}

namespace {

// Whether the window takes our own pixels (0xAARRGGBB in the machine's order, the top byte
// ignored) as they are.
bool takesOurPixels(X11Window& w) {
    if (w.layout == 0) {
        w.layout = -1;
        XWindowAttributes a;
        if (XGetWindowAttributes(w.display, w.xid, &a) && (a.depth == 24 || a.depth == 32) && a.visual &&
            a.visual->red_mask == 0xFF0000 && a.visual->green_mask == 0xFF00 && a.visual->blue_mask == 0xFF) {
            w.layout = 1;
            w.visual = a.visual;
            w.depth = a.depth;
        }
    }
    return w.layout == 1;
}

// Whether this machine puts the least significant byte of a pixel first.
bool leastByteFirst() {
    const uint16_t one = 1;
    return *reinterpret_cast<const uint8_t*>(&one) != 0;
}

// Whether small updates can go through the connection under Xlib: the display must take
// four-byte pixels in the machine's own order.
bool smallUpdates(X11Window& w) {
    if (!w.xcbTried) {
        w.xcbTried = true;
        xcb_connection_t* c = XGetXCBConnection(w.display);
        const xcb_setup_t* setup = c ? xcb_get_setup(c) : nullptr;
        const uint8_t ours = leastByteFirst() ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST;
        if (setup && setup->image_byte_order == ours) w.xcb = c;
    }
    return w.xcb != nullptr;
}

// Sends the rectangle `from` of a pixel buffer (w x h, `pitch` bytes a row) to (dx, dy) of the
// window as one request that needs no answer.
bool putPixels(SDL_Window* window, const void* pixels, int pw, int ph, int pitch, const SDL_Rect& from, int dx,
               int dy) {
    X11Window* w = pixels && !windowGone ? x11Of(window) : nullptr;
    if (!w || !takesOurPixels(*w)) return false;
    if (!w->gc) w->gc = XCreateGC(w->display, w->xid, 0, nullptr);
    if (!w->gc) return false;
    if (pixels != w->pixels || pw != w->w || ph != w->h || pitch != w->pitch) {
        dropImage();
        w->pixels = pixels;
        w->w = pw;
        w->h = ph;
        w->pitch = pitch;
        // Xlib only reads the pixels through the image.
        w->image = XCreateImage(w->display, w->visual, static_cast<unsigned>(w->depth), ZPixmap, 0,
                                static_cast<char*>(const_cast<void*>(pixels)), static_cast<unsigned>(pw),
                                static_cast<unsigned>(ph), 32, pitch);
        w->imageUsable = w->image && w->image->bits_per_pixel == 32;
        // In the machine's own order; Xlib swaps them for a display of the other order.
        if (w->imageUsable) w->image->byte_order = leastByteFirst() ? LSBFirst : MSBFirst;
    }
    if (!w->imageUsable) return false;
    // A small update (a typed character, the cursor) is written to the connection as it is and
    // sent: Xlib's flush would also try to read the connection, twice, every time.
    if (int64_t{from.w} * from.h <= kSmallUpdatePixels && smallUpdates(*w)) {
        w->rows.resize(static_cast<size_t>(from.w) * from.h);
        const auto* base = static_cast<const uint8_t*>(pixels);
        for (int y = 0; y < from.h; ++y)
            std::memcpy(w->rows.data() + static_cast<size_t>(y) * from.w,
                        base + static_cast<ptrdiff_t>(from.y + y) * pitch + static_cast<ptrdiff_t>(from.x) * 4,
                        static_cast<size_t>(from.w) * 4);
        xcb_put_image(w->xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_drawable_t>(w->xid),
                      static_cast<xcb_gcontext_t>(XGContextFromGC(w->gc)), static_cast<uint16_t>(from.w),
                      static_cast<uint16_t>(from.h), static_cast<int16_t>(dx), static_cast<int16_t>(dy), 0,
                      static_cast<uint8_t>(w->depth), static_cast<uint32_t>(w->rows.size() * 4),
                      reinterpret_cast<const uint8_t*>(w->rows.data()));
        xcb_flush(w->xcb);
        return true;
    }
    XPutImage(w->display, w->xid, w->gc, w->image, from.x, from.y, dx, dy, static_cast<unsigned>(from.w),
              static_cast<unsigned>(from.h));
    flush(w->display);
    return true;
}

}  // namespace

bool x11PutRect(SDL_Window* window, SDL_Surface* s, const SDL_Rect& r) {
    // Only the layout SDL itself gives such a display: four bytes a pixel, in the machine's
    // own order.
    if (!s || s->format->BytesPerPixel != 4) return false;
    return putPixels(window, s->pixels, s->w, s->h, s->pitch, r, r.x, r.y);
}

bool x11TakesFrames(SDL_Window* window) {
    X11Window* w = !windowGone ? x11Of(window) : nullptr;
    return w && takesOurPixels(*w);
}

bool x11PutFrame(SDL_Window* window, const uint32_t* frame, int fw, int fh, const SDL_Rect& part, int dx, int dy) {
    return putPixels(window, frame, fw, fh, fw * 4, part, dx, dy);
}

void x11ClearArea(SDL_Window* window, const SDL_Rect& r) {
    X11Window* w = !windowGone ? x11Of(window) : nullptr;
    if (!w || r.w <= 0 || r.h <= 0) return;
    XClearArea(w->display, w->xid, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h), False);
}

#else

void watchX11Window(SDL_Window*) {}
bool x11WindowDestroyed(const SDL_Event&) { return false; }
bool x11WindowGone() { return false; }
bool x11BlackBackground(SDL_Window*) { return false; }
int x11WaitInput(SDL_Window*, int) { return -1; }
bool x11PutRect(SDL_Window*, SDL_Surface*, const SDL_Rect&) { return false; }
bool x11TakesFrames(SDL_Window*) { return false; }
bool x11PutFrame(SDL_Window*, const uint32_t*, int, int, const SDL_Rect&, int, int) { return false; }
void x11ClearArea(SDL_Window*, const SDL_Rect&) {}

#endif

}  // namespace orv
