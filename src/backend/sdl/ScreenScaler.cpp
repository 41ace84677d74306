#include "backend/sdl/ScreenScaler.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace orv {

namespace {

// The scaler's fixed-point weights: the taps of one destination pixel add up to this.
constexpr int kWeightBits = 12;
constexpr int kOne = 1 << kWeightBits;
// Filtering across keeps 16-bit channels (8 bits of fraction) for the pass down, so the
// two passes round only once each.
constexpr int kAcrossShift = kWeightBits - 8;
constexpr uint32_t kOpaque = 0xFF000000u;

void fillBlack(uint32_t* row, int n) { std::fill(row, row + n, kOpaque); }

}  // namespace

ScreenFit fitScreen(int screenW, int screenH, int areaW, int areaH, bool wholeMultiples) {
    ScreenFit f;
    if (screenW <= 0 || screenH <= 0 || areaW <= 0 || areaH <= 0) return f;
    if (wholeMultiples) {
        const int k = std::min(areaW / screenW, areaH / screenH);
        if (k >= 1) {
            f.picW = screenW * k;
            f.picH = screenH * k;
            f.offX = (areaW - f.picW) / 2;
            f.offY = (areaH - f.picH) / 2;
            return f;
        }
        // A display smaller than the screen has no whole multiple: shrink as usual.
    }
    // scale = min(areaW / screenW, areaH / screenH), compared and applied in integers so that
    // no rounding can make the picture a pixel larger than the area.
    if (static_cast<int64_t>(areaW) * screenH <= static_cast<int64_t>(areaH) * screenW) {
        f.picW = areaW;
        f.picH = static_cast<int>(static_cast<int64_t>(screenH) * areaW / screenW);
    } else {
        f.picH = areaH;
        f.picW = static_cast<int>(static_cast<int64_t>(screenW) * areaH / screenH);
    }
    f.offX = (areaW - f.picW) / 2;
    f.offY = (areaH - f.picH) / 2;
    return f;
}

void screenPointOf(int screenW, int screenH, int winW, int winH, int pixW, int pixH, int x, int y, int& sx,
                   int& sy, bool wholeMultiples) {
    const ScreenFit f = fitScreen(screenW, screenH, pixW, pixH, wholeMultiples);
    if (winW <= 0 || winH <= 0 || f.picW <= 0 || f.picH <= 0) {
        sx = std::clamp(x, 0, std::max(screenW - 1, 0));
        sy = std::clamp(y, 0, std::max(screenH - 1, 0));
        return;
    }
    // In pixels the point lies at x * pixW / winW; kept as a fraction over winW so that a
    // high-density window loses nothing to rounding before the picture's own scale applies.
    const int64_t px = static_cast<int64_t>(x) * pixW - static_cast<int64_t>(f.offX) * winW;
    const int64_t py = static_cast<int64_t>(y) * pixH - static_cast<int64_t>(f.offY) * winH;
    // Points left of or above the picture come out negative and are clamped to its edge.
    const int64_t lx = px < 0 ? -1 : px * screenW / (static_cast<int64_t>(f.picW) * winW);
    const int64_t ly = py < 0 ? -1 : py * screenH / (static_cast<int64_t>(f.picH) * winH);
    sx = static_cast<int>(std::clamp<int64_t>(lx, 0, screenW - 1));
    sy = static_cast<int>(std::clamp<int64_t>(ly, 0, screenH - 1));
}

void ScreenScaler::Axis::build(int src, int dst, bool nearest) {
    first.assign(static_cast<size_t>(std::max(dst, 0)), 0);
    tapStart.assign(static_cast<size_t>(std::max(dst, 0)) + 1, 0);
    weights.clear();
    maxTaps = 0;
    readFirst.assign(static_cast<size_t>(std::max(src, 0)), INT_MAX);
    readLast.assign(static_cast<size_t>(std::max(src, 0)), -1);
    if (src <= 0 || dst <= 0) return;

    std::vector<std::pair<int, double>> taps, merged;
    std::vector<int> fixed;
    for (int d = 0; d < dst; ++d) {
        taps.clear();
        if (nearest) {
            taps.emplace_back(static_cast<int>(static_cast<int64_t>(d) * src / dst), 1.0);
        } else if (dst >= src) {
            // Enlarging: the two source pixels whose centres surround this pixel's centre.
            const double c = (d + 0.5) * src / dst - 0.5;
            const double base = std::floor(c);
            taps.emplace_back(static_cast<int>(base), 1.0 - (c - base));
            taps.emplace_back(static_cast<int>(base) + 1, c - base);
        } else {
            // Shrinking: the average of the source pixels this pixel covers, partly covered
            // ones in proportion, so that no row or column of the screen is lost.
            const double lo = static_cast<double>(d) * src / dst, hi = static_cast<double>(d + 1) * src / dst;
            for (int i = static_cast<int>(std::floor(lo)); i < hi; ++i)
                taps.emplace_back(i, (std::min(hi, i + 1.0) - std::max(lo, static_cast<double>(i))) / (hi - lo));
        }
        // At the screen's edges the taps beyond it fall onto the edge pixel.
        merged.clear();
        for (auto [i, w] : taps) {
            i = std::clamp(i, 0, src - 1);
            if (!merged.empty() && merged.back().first == i)
                merged.back().second += w;
            else
                merged.emplace_back(i, w);
        }
        fixed.assign(merged.size(), 0);
        int sum = 0;
        size_t largest = 0;
        for (size_t k = 0; k < merged.size(); ++k) {
            fixed[k] = static_cast<int>(std::lround(merged[k].second * kOne));
            sum += fixed[k];
            if (fixed[k] > fixed[largest]) largest = k;
        }
        // Whatever rounding left over goes to the heaviest tap: a plain colour stays exactly itself.
        fixed[largest] += kOne - sum;
        size_t b = 0, e = fixed.size();
        while (b < e && fixed[b] == 0) ++b;
        while (e > b && fixed[e - 1] == 0) --e;
        first[d] = merged[b].first;
        for (size_t k = b; k < e; ++k) {
            weights.push_back(static_cast<uint16_t>(fixed[k]));
            const int s = merged[k].first;
            readFirst[s] = std::min(readFirst[s], d);
            readLast[s] = std::max(readLast[s], d);
        }
        tapStart[d + 1] = static_cast<int>(weights.size());
        maxTaps = std::max(maxTaps, static_cast<int>(e - b));
    }
}

bool ScreenScaler::Axis::readers(int from, int to, int& d0, int& d1) const {
    d0 = INT_MAX;
    d1 = -1;
    for (int s = std::max(from, 0); s < std::min<int>(to, static_cast<int>(readFirst.size())); ++s) {
        d0 = std::min(d0, readFirst[s]);
        d1 = std::max(d1, readLast[s]);
    }
    return d1 >= d0;
}

void ScreenScaler::setSharp(bool sharp) {
    if (sharp == sharp_) return;
    sharp_ = sharp;
    // Laid out afresh at the next call, whatever the sizes.
    screenW_ = screenH_ = areaW_ = areaH_ = -1;
}

void ScreenScaler::setLayout(int screenW, int screenH, int areaW, int areaH) {
    if (screenW == screenW_ && screenH == screenH_ && areaW == areaW_ && areaH == areaH_) return;
    screenW_ = std::max(screenW, 0);
    screenH_ = std::max(screenH, 0);
    areaW_ = std::max(areaW, 0);
    areaH_ = std::max(areaH, 0);
    fit_ = fitScreen(screenW_, screenH_, areaW_, areaH_, sharp_);
    exact_ = fit_.picW > 0 && fit_.picH > 0 && fit_.picW % screenW_ == 0 && fit_.picH % screenH_ == 0 &&
             fit_.picW / screenW_ == fit_.picH / screenH_;
    xs_.build(screenW_, fit_.picW, exact_);
    ys_.build(screenH_, fit_.picH, exact_);
    rowTags_.assign(static_cast<size_t>(ys_.maxTaps), -1);
}

Rect ScreenScaler::affected(const Rect& changed) const {
    const Rect c = changed.intersection(Rect{0, 0, screenW_, screenH_});
    if (c.empty()) return Rect{};
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (!xs_.readers(c.x, c.x + c.w, x0, x1) || !ys_.readers(c.y, c.y + c.h, y0, y1)) return Rect{};
    return Rect{fit_.offX + x0, fit_.offY + y0, x1 - x0 + 1, y1 - y0 + 1};
}

void ScreenScaler::draw(const uint32_t* screen, int screenPitch, const Rect& part, uint32_t* out, int outPitch) {
    const Rect p = part.intersection(Rect{0, 0, areaW_, areaH_});
    if (p.empty()) return;
    out += static_cast<ptrdiff_t>(p.y - part.y) * outPitch + (p.x - part.x);
    const Rect inner = p.intersection(Rect{fit_.offX, fit_.offY, fit_.picW, fit_.picH});
    // The bars: whole rows above and below the picture, and either side of it.
    for (int y = p.y; y < p.y + p.h; ++y) {
        uint32_t* row = out + static_cast<ptrdiff_t>(y - p.y) * outPitch;
        if (inner.empty() || y < inner.y || y >= inner.y + inner.h) {
            fillBlack(row, p.w);
        } else {
            fillBlack(row, inner.x - p.x);
            fillBlack(row + (inner.x + inner.w - p.x), p.x + p.w - (inner.x + inner.w));
        }
    }
    if (inner.empty()) return;
    uint32_t* at = out + static_cast<ptrdiff_t>(inner.y - p.y) * outPitch + (inner.x - p.x);
    const int x0 = inner.x - fit_.offX, y0 = inner.y - fit_.offY;
    if (exact_)
        drawNearest(screen, screenPitch, x0, x0 + inner.w, y0, y0 + inner.h, at, outPitch);
    else
        drawFiltered(screen, screenPitch, x0, x0 + inner.w, y0, y0 + inner.h, at, outPitch);
}

void ScreenScaler::drawNearest(const uint32_t* screen, int screenPitch, int x0, int x1, int y0, int y1,
                               uint32_t* out, int outPitch) {
    const int* fx = xs_.first.data() + x0;
    const int w = x1 - x0;
    int lastRow = -1;
    for (int y = y0; y < y1; ++y, out += outPitch) {
        const int sy = ys_.first[static_cast<size_t>(y)];
        // The rows a screen row is repeated on are copies of the first of them.
        if (sy == lastRow) {
            std::memcpy(out, out - outPitch, static_cast<size_t>(w) * 4);
            continue;
        }
        lastRow = sy;
        const uint32_t* src = screen + static_cast<ptrdiff_t>(sy) * screenPitch;
        for (int i = 0; i < w; ++i) out[i] = src[fx[i]] | kOpaque;
    }
}

void ScreenScaler::drawFiltered(const uint32_t* screen, int screenPitch, int x0, int x1, int y0, int y1,
                                uint32_t* out, int outPitch) {
    const int w = x1 - x0;
    const int slots = ys_.maxTaps;
    // Each cached row holds its three channels one after the other, so that the pass down
    // runs along plain arrays the compiler can do several pixels at a time of.
    const size_t rowSize = static_cast<size_t>(w) * 3;
    rowCache_.resize(static_cast<size_t>(slots) * rowSize);
    // The cached rows were filtered for another span of columns.
    std::fill(rowTags_.begin(), rowTags_.end(), -1);
    const int* fx = xs_.first.data() + x0;
    const int* tx = xs_.tapStart.data() + x0;
    const uint16_t* wxs = xs_.weights.data();

    // A screen row filtered across, for the columns drawn; each row is filtered once however
    // many window rows it contributes to.
    auto across = [&](int sy) -> const uint16_t* {
        const int slot = sy % slots;
        uint16_t* dst = rowCache_.data() + static_cast<size_t>(slot) * rowSize;
        if (rowTags_[static_cast<size_t>(slot)] == sy) return dst;
        rowTags_[static_cast<size_t>(slot)] = sy;
        const uint32_t* src = screen + static_cast<ptrdiff_t>(sy) * screenPitch;
        uint16_t *dr = dst, *dg = dst + w, *db = dst + 2 * w;
        for (int i = 0; i < w; ++i) {
            const uint32_t* s = src + fx[i];
            const uint16_t* wx = wxs + tx[i];
            const int n = tx[i + 1] - tx[i];
            uint32_t r = 1u << (kAcrossShift - 1), g = r, b = r;
            for (int k = 0; k < n; ++k) {
                const uint32_t p = s[k], wk = wx[k];
                r += ((p >> 16) & 0xFFu) * wk;
                g += ((p >> 8) & 0xFFu) * wk;
                b += (p & 0xFFu) * wk;
            }
            dr[i] = static_cast<uint16_t>(r >> kAcrossShift);
            dg[i] = static_cast<uint16_t>(g >> kAcrossShift);
            db[i] = static_cast<uint16_t>(b >> kAcrossShift);
        }
        return dst;
    };

    constexpr int kDownShift = kWeightBits + 8;
    constexpr uint32_t kHalf = 1u << (kDownShift - 1);
    std::vector<const uint16_t*>& rows = rowPtrs_;
    for (int y = y0; y < y1; ++y, out += outPitch) {
        const int fy = ys_.first[static_cast<size_t>(y)];
        const int t = ys_.tapStart[static_cast<size_t>(y)];
        const int n = ys_.tapStart[static_cast<size_t>(y) + 1] - t;
        const uint16_t* wy = ys_.weights.data() + t;
        rows.resize(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) rows[static_cast<size_t>(k)] = across(fy + k);
        if (n <= 2) {
            // Enlarging needs two rows at most: the common case, kept free of the tap loop.
            const uint16_t* a = rows[0];
            const uint16_t* b = n == 2 ? rows[1] : rows[0];
            const uint32_t wa = wy[0], wb = n == 2 ? wy[1] : 0;
            const uint16_t *ar = a, *ag = a + w, *ab = a + 2 * w, *br = b, *bg = b + w, *bb = b + 2 * w;
            for (int i = 0; i < w; ++i) {
                const uint32_t r = (ar[i] * wa + br[i] * wb + kHalf) >> kDownShift;
                const uint32_t g = (ag[i] * wa + bg[i] * wb + kHalf) >> kDownShift;
                const uint32_t bl = (ab[i] * wa + bb[i] * wb + kHalf) >> kDownShift;
                out[i] = kOpaque | r << 16 | g << 8 | bl;
            }
            continue;
        }
        for (int i = 0; i < w; ++i) {
            uint32_t r = kHalf, g = r, b = r;
            for (int k = 0; k < n; ++k) {
                const uint16_t* p = rows[static_cast<size_t>(k)] + i;
                const uint32_t wk = wy[k];
                r += p[0] * wk;
                g += p[w] * wk;
                b += p[2 * w] * wk;
            }
            out[i] = kOpaque | (r >> kDownShift) << 16 | (g >> kDownShift) << 8 | (b >> kDownShift);
        }
    }
}

}  // namespace orv
