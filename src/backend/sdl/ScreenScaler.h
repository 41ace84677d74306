// The screen scaler: where the 1024x768 picture lies in a window of any size, and how its
// pixels are drawn there. Pure arithmetic on pixel buffers, so that it is tested without a
// display.
#pragma once
#include <cstdint>
#include <vector>

#include "backend/render/Raster.h"

namespace orv {

// Where the screen's picture lies in an area of another size: as large as fits with the
// screen's proportions, centred, the rest (the bars) black.
struct ScreenFit {
    int offX = 0, offY = 0, picW = 0, picH = 0;
};
// With `wholeMultiples`, the largest whole multiple of the screen that fits, when one does.
ScreenFit fitScreen(int screenW, int screenH, int areaW, int areaH, bool wholeMultiples = false);

// A point of the window (x, y in window coordinates; the window measures winW x winH in those
// and pixW x pixH in pixels, which differ on high-density displays) to the screen coordinate
// of the picture shown there. The bars count as the picture's nearest edge.
void screenPointOf(int screenW, int screenH, int winW, int winH, int pixW, int pixH, int x, int y, int& sx,
                   int& sy, bool wholeMultiples = false);

// Draws the screen scaled into an area of any size. Whole multiples of the screen are drawn
// pixel for pixel; other sizes are filtered (bilinear when enlarging, averaging the covered
// pixels when shrinking), since nearest sampling would then draw some rows and columns twice
// and not others. The sampling tables depend only on the sizes and are kept between frames.
class ScreenScaler {
public:
    // Cheap when the sizes are those of the last call.
    void setLayout(int screenW, int screenH, int areaW, int areaH);
    // Sharp: only whole multiples of the screen, pixel for pixel, with wider bars; smooth
    // (the default): as large as fits, filtered where that is no whole multiple.
    void setSharp(bool sharp);
    bool sharp() const { return sharp_; }
    const ScreenFit& fit() const { return fit_; }
    bool pixelExact() const { return exact_; }
    // The part of the area (clipped to it) whose pixels are computed from any pixel of
    // `changed` (screen coordinates): all that needs drawing again after `changed` changed.
    Rect affected(const Rect& changed) const;
    // Draws the area's rectangle `part` (bars included; clipped to the area) from `screen`
    // (screenW x screenH pixels 0xAARRGGBB, `screenPitch` pixels a row) into `out`, which
    // points at part's top-left pixel and has `outPitch` pixels a row. Written pixels are
    // opaque 0xFFRRGGBB.
    void draw(const uint32_t* screen, int screenPitch, const Rect& part, uint32_t* out, int outPitch);

private:
    // One direction of the sampling: destination pixel d (from the picture's edge) is the
    // weighted sum of the source pixels first[d] .. first[d] + count - 1, with the weights
    // weights[tapStart[d]] .. weights[tapStart[d + 1] - 1], which add up to kOne.
    struct Axis {
        std::vector<int> first;
        std::vector<int> tapStart;
        std::vector<uint16_t> weights;
        int maxTaps = 0;
        // For each source pixel, the first and last destination pixel that reads it.
        std::vector<int> readFirst, readLast;
        void build(int src, int dst, bool nearest);
        // The destination pixels that read any of the source pixels from..to-1; false if none.
        bool readers(int from, int to, int& d0, int& d1) const;
    };
    void drawNearest(const uint32_t* screen, int screenPitch, int x0, int x1, int y0, int y1, uint32_t* out,
                     int outPitch);
    void drawFiltered(const uint32_t* screen, int screenPitch, int x0, int x1, int y0, int y1, uint32_t* out,
                      int outPitch);

    int screenW_ = 0, screenH_ = 0, areaW_ = 0, areaH_ = 0;
    bool sharp_ = false;
    ScreenFit fit_;
    bool exact_ = false;
    Axis xs_, ys_;
    // Source rows filtered across, for the rows being drawn: a ring of maxTaps rows,
    // three 16-bit channels a pixel, each row tagged with the source row it holds.
    std::vector<uint16_t> rowCache_;
    std::vector<int> rowTags_;
    std::vector<const uint16_t*> rowPtrs_;
};

}  // namespace orv
