// A plain 32-bit pixel buffer (0xAARRGGBB) with the few clipped operations the toolkit
// needs to compose the screen. No SDL types leak out of this header, so the toolkit can
// paint without knowing which back end shows the result.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace orv {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    // Edges are compared in 64 bits: scripts can put things near the ends of the int range.
    bool contains(int px, int py) const {
        return px >= x && py >= y && px < int64_t{x} + w && py < int64_t{y} + h;
    }
    bool intersects(const Rect& o) const {
        return x < int64_t{o.x} + o.w && o.x < int64_t{x} + w && y < int64_t{o.y} + o.h && o.y < int64_t{y} + h;
    }
    Rect intersection(const Rect& o) const;
    bool empty() const { return w <= 0 || h <= 0; }
    // Whether all of `o` (not empty) lies inside.
    bool contains(const Rect& o) const {
        return o.x >= x && o.y >= y && int64_t{o.x} + o.w <= int64_t{x} + w && int64_t{o.y} + o.h <= int64_t{y} + h;
    }
};

// Whole pictures and the screen are megabytes each. They get memory of their own, mapped in
// one step and in large pages where the system allows: faulting in a full-screen buffer page
// by page costs more than decoding a picture into it. Small buffers take the ordinary heap.
void* allocatePixels(size_t bytes);
void freePixels(void* p, size_t bytes);

template <class T>
struct PixelAllocator {
    using value_type = T;
    PixelAllocator() = default;
    template <class U>
    PixelAllocator(const PixelAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(allocatePixels(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { freePixels(p, n * sizeof(T)); }
    template <class U>
    bool operator==(const PixelAllocator<U>&) const { return true; }
    template <class U>
    bool operator!=(const PixelAllocator<U>&) const { return false; }
};

using PixelVector = std::vector<uint32_t, PixelAllocator<uint32_t>>;

class Raster {
public:
    Raster() = default;
    Raster(int w, int h, uint32_t fill = 0xFF000000u);

    int width() const { return w_; }
    int height() const { return h_; }
    uint32_t* row(int y) { return px_.data() + static_cast<size_t>(y) * w_; }
    const uint32_t* row(int y) const { return px_.data() + static_cast<size_t>(y) * w_; }
    uint32_t at(int x, int y) const { return px_[static_cast<size_t>(y) * w_ + x]; }
    void set(int x, int y, uint32_t c) { px_[static_cast<size_t>(y) * w_ + x] = c; }
    const PixelVector& pixels() const { return px_; }

    // Every operation clips to the buffer (and to `clip` where given): drawing outside has no effect.
    void fillRect(const Rect& r, uint32_t color);
    void frameRect(const Rect& r, uint32_t color);  // 1-pixel outline
    // Copy src's rectangle `from` to (dx, dy). With a colour key, pixels equal to it are skipped.
    void blit(const Raster& src, const Rect& from, int dx, int dy, const Rect& clip,
              bool useKey = false, uint32_t key = 0) ;
    // Blend a coverage mask (0..255 per pixel, w*h) in `color` at (dx, dy).
    void blendMask(const uint8_t* mask, int mw, int mh, int pitch, int dx, int dy, uint32_t color,
                   const Rect& clip);

private:
    int w_ = 0, h_ = 0;
    PixelVector px_;
};

// 0x00BBGGRR (the colour convention scripts and controls use) to an opaque 0xAARRGGBB pixel.
inline uint32_t pixelOf(uint32_t tcolor) {
    return 0xFF000000u | ((tcolor & 0xFFu) << 16) | (tcolor & 0xFF00u) | ((tcolor >> 16) & 0xFFu);
}

}  // namespace orv
