// The pixel operations behind every control's paint. They run for each frame and, for the
// typewriter, once per character, so they work a row at a time on clipped rectangles and
// never test a pixel against the bounds inside the inner loops.
#include "backend/render/Raster.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

// Older C libraries lack the name; older kernels refuse the request, which is harmless.
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif

#if defined(__SANITIZE_ADDRESS__)
#define ORV_PIXELS_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
#define ORV_PIXELS_ON_HEAP 1
#endif
#endif

namespace orv {

#ifndef ORV_PIXELS_ON_HEAP
namespace {

constexpr size_t kLargePage = size_t{2} << 20;

size_t pageRounded(size_t bytes) {
    static const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return (bytes + page - 1) / page * page;
}

}  // namespace
#endif

// A buffer the size of a picture is mapped on its own, aligned to a large page so that the
// system can back it with a few large pages, and filled in by one call instead of a fault
// for every 4 KiB. It then goes straight back to the system when freed. The sanitizer builds
// keep everything on the heap, where their checks can see it.
void* allocatePixels(size_t bytes) {
#ifndef ORV_PIXELS_ON_HEAP
    if (bytes >= kLargePage) {
        const size_t size = pageRounded(bytes);
        const size_t span = size + kLargePage;
        void* mapped = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) throw std::bad_alloc();
        auto* base = static_cast<char*>(mapped);
        auto* start = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(base) + kLargePage - 1) &
                                              ~(uintptr_t{kLargePage} - 1));
        if (start > base) munmap(base, static_cast<size_t>(start - base));
        if (base + span > start + size) munmap(start + size, static_cast<size_t>(base + span - (start + size)));
        // Only whole large pages are asked for: a partly used one would hold memory that
        // nothing draws into. Neither request is needed for the buffer to work, so a system
        // that declines them just fills the buffer in on demand.
#ifdef MADV_HUGEPAGE
        madvise(start, bytes / kLargePage * kLargePage, MADV_HUGEPAGE);
#endif
        madvise(start, size, MADV_POPULATE_WRITE);
        return start;
    }
#endif
    return ::operator new(bytes);
}

void freePixels(void* p, size_t bytes) {
#ifndef ORV_PIXELS_ON_HEAP
    if (bytes >= kLargePage) {
        munmap(p, pageRounded(bytes));
        return;
    }
#endif
    ::operator delete(p);
}

Rect Rect::intersection(const Rect& o) const {
    // 64-bit edges so that rectangles near INT_MAX cannot overflow while being compared.
    const int64_t left = std::max<int64_t>(x, o.x);
    const int64_t top = std::max<int64_t>(y, o.y);
    const int64_t right = std::min<int64_t>(int64_t{x} + w, int64_t{o.x} + o.w);
    const int64_t bottom = std::min<int64_t>(int64_t{y} + h, int64_t{o.y} + o.h);
    if (right <= left || bottom <= top) return Rect{};
    return Rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
                static_cast<int>(bottom - top)};
}

Raster::Raster(int w, int h, uint32_t fill)
    : w_(std::max(w, 0)), h_(std::max(h, 0)),
      px_(static_cast<size_t>(std::max(w, 0)) * static_cast<size_t>(std::max(h, 0)), fill) {}

void Raster::fillRect(const Rect& r, uint32_t color) {
    const Rect c = r.intersection(Rect{0, 0, w_, h_});
    if (c.empty()) return;
    for (int y = c.y; y < c.y + c.h; ++y) {
        uint32_t* p = row(y) + c.x;
        std::fill(p, p + c.w, color);
    }
}

void Raster::frameRect(const Rect& r, uint32_t color) {
    if (r.empty()) return;
    // Four one-pixel strips; fillRect clips each of them. A rectangle one pixel thin in
    // either direction is just filled, so no edge is drawn twice.
    if (r.w <= 2 || r.h <= 2) {
        fillRect(r, color);
        return;
    }
    fillRect(Rect{r.x, r.y, r.w, 1}, color);
    fillRect(Rect{r.x, r.y + r.h - 1, r.w, 1}, color);
    fillRect(Rect{r.x, r.y + 1, 1, r.h - 2}, color);
    fillRect(Rect{r.x + r.w - 1, r.y + 1, 1, r.h - 2}, color);
}

void Raster::blit(const Raster& src, const Rect& from, int dx, int dy, const Rect& clip, bool useKey,
                  uint32_t key) {
    // Keep only the part of `from` that lies inside the source, moving the destination along.
    const Rect s = from.intersection(Rect{0, 0, src.w_, src.h_});
    if (s.empty()) return;
    const int64_t ddx = int64_t{dx} + (s.x - from.x);
    const int64_t ddy = int64_t{dy} + (s.y - from.y);
    if (ddx > INT32_MAX || ddy > INT32_MAX || ddx < INT32_MIN || ddy < INT32_MIN) return;

    // Then only the part of the destination inside this buffer and the clip.
    const Rect target{static_cast<int>(ddx), static_cast<int>(ddy), s.w, s.h};
    const Rect d = target.intersection(Rect{0, 0, w_, h_}).intersection(clip);
    if (d.empty()) return;
    const int sx = s.x + (d.x - target.x);
    const int sy = s.y + (d.y - target.y);

    if (&src == this) {
        // Copying within one buffer: take the source rows first so overlap cannot smear them.
        Raster tmp(d.w, d.h);
        for (int y = 0; y < d.h; ++y)
            std::memcpy(tmp.row(y), row(sy + y) + sx, static_cast<size_t>(d.w) * sizeof(uint32_t));
        blit(tmp, Rect{0, 0, d.w, d.h}, d.x, d.y, d, useKey, key);
        return;
    }

    const size_t bytes = static_cast<size_t>(d.w) * sizeof(uint32_t);
    for (int y = 0; y < d.h; ++y) {
        const uint32_t* sp = src.row(sy + y) + sx;
        uint32_t* dp = row(d.y + y) + d.x;
        if (!useKey) {
            std::memcpy(dp, sp, bytes);
        } else {
            for (int x = 0; x < d.w; ++x)
                if (sp[x] != key) dp[x] = sp[x];
        }
    }
}

namespace {

// Exact round(v / 255) for v in 0..65535, without a division.
inline uint32_t div255(uint32_t v) {
    v += 128;
    return (v + (v >> 8)) >> 8;
}

inline uint32_t mix(uint32_t dst, uint32_t color, uint32_t a) {
    const uint32_t na = 255 - a;
    const uint32_t da = dst >> 24, dr = (dst >> 16) & 0xFF, dg = (dst >> 8) & 0xFF, db = dst & 0xFF;
    const uint32_t cr = (color >> 16) & 0xFF, cg = (color >> 8) & 0xFF, cb = color & 0xFF;
    const uint32_t ra = div255(255 * a + da * na);
    const uint32_t rr = div255(cr * a + dr * na);
    const uint32_t rg = div255(cg * a + dg * na);
    const uint32_t rb = div255(cb * a + db * na);
    return (ra << 24) | (rr << 16) | (rg << 8) | rb;
}

}  // namespace

void Raster::blendMask(const uint8_t* mask, int mw, int mh, int pitch, int dx, int dy, uint32_t color,
                       const Rect& clip) {
    if (!mask || mw <= 0 || mh <= 0) return;
    const Rect target{dx, dy, mw, mh};
    const Rect d = target.intersection(Rect{0, 0, w_, h_}).intersection(clip);
    if (d.empty()) return;
    const int mx = d.x - dx;
    const int my = d.y - dy;
    // The colour's own alpha byte is ignored: text and lines are always drawn opaque, and a
    // caller handing over a 0x00RRGGBB value by mistake still gets visible ink.
    const uint32_t solid = color | 0xFF000000u;
    for (int y = 0; y < d.h; ++y) {
        const uint8_t* m = mask + static_cast<ptrdiff_t>(my + y) * pitch + mx;
        uint32_t* p = row(d.y + y) + d.x;
        for (int x = 0; x < d.w; ++x) {
            const uint32_t a = m[x];
            if (a == 255)
                p[x] = solid;
            else if (a != 0)
                p[x] = mix(p[x], solid, a);
        }
    }
}

}  // namespace orv
