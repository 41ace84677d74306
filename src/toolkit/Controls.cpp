#include "toolkit/Controls.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <tuple>
#include <utility>

#include "toolkit/Application.h"
#include "toolkit/Errors.h"
#include "toolkit/StoryFiles.h"

namespace orv {

namespace {
constexpr int64_t kFar = 1 << 24;  // pixels: well beyond any screen

// Where a control lies on the screen: its form's place plus its own. A story can put either
// anywhere in the int range, so the edges are added in 64 bits and cut to a band far beyond
// any screen; nothing outside the band is ever drawn or hit.
Rect placedOnScreen(int ox, int oy, int left, int top, int width, int height) {
    auto span = [](int64_t from, int size, int& at, int& length) {
        const int64_t a = std::clamp<int64_t>(from, -kFar, kFar);
        const int64_t b = std::clamp<int64_t>(from + std::max(size, 0), -kFar, kFar);
        at = static_cast<int>(a);
        length = static_cast<int>(b - a);
    };
    Rect r;
    span(int64_t{ox} + left, width, r.x, r.w);
    span(int64_t{oy} + top, height, r.y, r.h);
    return r;
}
}  // namespace

std::string colorText(TColor c) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02X%02X%02X", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return buf;
}

// ---- TFont -------------------------------------------------------------------------------

void TFont::SetName(const std::string& n) {
    std::string cut = n.substr(0, 31);
    if (cut == spec_.name) return;
    spec_.name = cut;
    changed();
}
void TFont::SetSize(int pt) {
    if (pt == spec_.size) return;
    spec_.size = pt;
    changed();
}
void TFont::SetColor(TColor c) {
    if (c == color_) return;
    color_ = c;
    changed();
}
void TFont::SetBold(bool b) {
    if (b == spec_.bold) return;
    spec_.bold = b;
    changed();
}
void TFont::SetItalic(bool b) {
    if (b == spec_.italic) return;
    spec_.italic = b;
    changed();
}
void TFont::ClearStyle() {
    spec_.bold = spec_.italic = spec_.underline = spec_.strikeOut = false;
    changed();
}
void TFont::Assign(const TFont& o) {
    spec_ = o.spec_;
    color_ = o.color_;
    changed();
}

// ---- TComponent --------------------------------------------------------------------------

namespace {
bool isIdentifier(const std::string& n) {
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (n.empty() || !alpha(n[0])) return false;
    return std::all_of(n.begin(), n.end(), [&](char c) { return alpha(c) || (c >= '0' && c <= '9'); });
}
std::string lowerCase(const std::string& n) {
    std::string l = n;
    for (char& c : l)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return l;
}
}  // namespace

void TComponent::SetName(const std::string& n) {
    if (n == name_) return;
    if (!n.empty()) {
        if (!isIdentifier(n)) throw EComponentError("'" + n + "' is not a valid component name");
        if (owner_ && owner_->nameTaken(n, this)) throw EComponentError("A component named " + n + " already exists");
    }
    if (owner_) owner_->nameChanged(this, name_, n);
    name_ = n;
}

TComponent::~TComponent() {
    if (owner_ && !name_.empty()) owner_->nameChanged(this, name_, {});
}

// ---- TControl ----------------------------------------------------------------------------

TControl::TControl(TForm* owner) : TComponent(owner) {}

TControl::~TControl() {
    if (parent_) SetParent(nullptr);
    if (owner_) owner_->app().forgetControl(this);
}

void TControl::invalidate() { invalidate({0, 0, width_, height_}); }

void TControl::invalidate(const Rect& part) {
    if (!parent_ || !visible_ || !parent_->Visible()) return;
    const Rect mine = Rect{0, 0, width_, height_}.intersection(part);
    if (mine.empty()) return;
    // Far outside the screen nothing needs drawing; 64 bits keep the sum from overflowing.
    const int64_t x = int64_t{parent_->Left()} + left_ + mine.x, y = int64_t{parent_->Top()} + top_ + mine.y;
    if (x >= kFar || y >= kFar || x + mine.w <= -kFar || y + mine.h <= -kFar) return;
    parent_->invalidate(Rect{static_cast<int>(std::max<int64_t>(x, -kFar)), static_cast<int>(std::max<int64_t>(y, -kFar)),
                             mine.w, mine.h});
}

void TControl::SetParent(TForm* p) {
    if (p == parent_) return;
    invalidate();
    if (parent_) {
        // Looked for from the front of the stack, where the newest controls lie.
        auto& v = parent_->controls_;
        const auto at = std::find(v.rbegin(), v.rend(), this);
        if (at != v.rend()) v.erase(std::next(at).base());
    }
    parent_ = p;
    if (parent_) parent_->controls_.push_back(this);
    realign();
    invalidate();
}


void TControl::SetLeft(int v) { SetBounds(v, top_, width_, height_); }
void TControl::SetTop(int v) { SetBounds(left_, v, width_, height_); }
void TControl::SetWidth(int v) { SetBounds(left_, top_, v, height_); }
void TControl::SetHeight(int v) { SetBounds(left_, top_, width_, v); }
void TControl::SetBounds(int l, int t, int w, int h) {
    if (l == left_ && t == top_ && w == width_ && h == height_) return;
    invalidate();
    left_ = l;
    top_ = t;
    width_ = std::max(0, w);
    height_ = std::max(0, h);
    invalidate();
}
void TControl::SetVisible(bool v) {
    if (v == visible_) return;
    visible_ = true;  // so that the place it leaves or takes is drawn again
    invalidate();
    visible_ = v;
}
void TControl::BringToFront() {
    if (!parent_) return;
    auto& v = parent_->controls_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    v.push_back(this);
    invalidate();
}
void TControl::SendToBack() {
    if (!parent_) return;
    auto& v = parent_->controls_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    v.insert(v.begin(), this);
    invalidate();
}

// ---- TLabel ------------------------------------------------------------------------------

TLabel::TLabel(TForm* owner) : TControl(owner) {
    font_.OnChange = [this] { adjustSize(); invalidate(); };
    adjustSize();
}

std::string TLabel::shownText(const std::string& caption, int* underlineIndex) {
    std::string out;
    if (underlineIndex) *underlineIndex = -1;
    for (size_t i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) {
            ++i;
            if (caption[i] != '&' && underlineIndex && *underlineIndex < 0)
                *underlineIndex = static_cast<int>(out.size());
        }
        out += caption[i];
    }
    return out;
}

void TLabel::SetCaption(const std::string& c) {
    if (c == caption_) return;
    caption_ = c;
    adjustSize();
    invalidate();
}

void TLabel::SetTransparent(bool t) {
    if (t == transparent_) return;
    transparent_ = t;
    invalidate();
}

void TLabel::adjustSize() {
    if (!AutoSize) return;
    // An empty text, or a lone accelerator mark, is measured as one blank, as the platform's
    // labels do: the label keeps a place that the pointer can find and click.
    const bool measureBlank = caption_.empty() || caption_ == "&";
    const std::string shown = shownText(measureBlank ? caption_ + " " : caption_, nullptr);
    SetBounds(left_, top_, textWidth(font_.face(), shown), textHeight(font_.face()));
}

void TLabel::paint(Raster& dst, int ox, int oy, const Rect& clip) {
    const Rect r = placedOnScreen(ox, oy, left_, top_, width_, height_);
    const Rect c = r.intersection(clip);
    if (c.empty()) return;
    if (!transparent_ && parent_) dst.fillRect(c, pixelOf(parent_->Color()));
    int ul = -1;
    const std::string shown = shownText(caption_, &ul);
    drawText(dst, r.x, r.y, font_.face(), shown, font_.Color(), c, ul);
}

bool TLabel::covers(int ox, int oy, const Rect& clip) const {
    return !transparent_ && parent_ && placedOnScreen(ox, oy, left_, top_, width_, height_).contains(clip);
}

// ---- TStaticText -------------------------------------------------------------------------

TStaticText::TStaticText(TForm* owner) : TControl(owner) {
    font_.OnChange = [this] { invalidate(); };
}
void TStaticText::SetCaption(const std::string& c) {
    caption_ = c;
    invalidate();
}
void TStaticText::SetColor(TColor c) {
    color_ = c;
    invalidate();
}
void TStaticText::paint(Raster& dst, int ox, int oy, const Rect& clip) {
    const Rect r = placedOnScreen(ox, oy, left_, top_, width_, height_);
    const Rect c = r.intersection(clip);
    if (c.empty()) return;
    dst.fillRect(c, pixelOf(color_));
    drawText(dst, r.x, r.y, font_.face(), caption_, font_.Color(), c);
}

bool TStaticText::covers(int ox, int oy, const Rect& clip) const {
    return placedOnScreen(ox, oy, left_, top_, width_, height_).contains(clip);
}

// ---- TCanvas -----------------------------------------------------------------------------

TCanvas::TCanvas(int w, int h) : bmp_(w, h, 0xFFFFFFFFu) {}

bool TCanvas::Restore(const Raster& bmp, std::vector<TextCell> cells, TPoint pen) {
    if (bmp.width() != bmp_.width() || bmp.height() != bmp_.height()) return false;
    bmp_ = bmp;
    cells_ = std::move(cells);
    pen_ = pen;
    if (OnChange) OnChange({0, 0, bmp_.width(), bmp_.height()});
    return true;
}

int TCanvas::TextWidth(const std::string& text) const { return textWidth(font_.face(), text); }

void TCanvas::forget(const Rect& r) {
    cells_.erase(std::remove_if(cells_.begin(), cells_.end(), [&](const TextCell& c) { return c.r.intersects(r); }),
                 cells_.end());
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
    const FontSpec& f = font_.face();
    const int h = textHeight(f);
    const Rect area{0, 0, bmp_.width(), bmp_.height()};
    // The pen can stand anywhere a story moved it: it moves on in 64 bits and stops at the end
    // of the int range rather than wrapping round onto the surface.
    int64_t cx = x;
    for (unsigned char ch : text) {
        const int w = charWidth(f, ch);
        if (cx + w <= INT32_MAX) {
            const Rect cell{static_cast<int>(cx), y, w, h};
            if (cell.intersects(area)) {
                bmp_.fillRect(cell, pixelOf(BrushColor));
                drawText(bmp_, cell.x, y, f, std::string(1, static_cast<char>(ch)), font_.Color(), area);
                forget(cell);
                cells_.push_back({cell, ch, font_.Color(), BrushColor});
            }
        }
        cx = std::min<int64_t>(cx + w, INT32_MAX);
    }
    pen_ = {static_cast<int>(cx), y};
    if (OnChange && cx > x) OnChange({x, y, static_cast<int>(std::min<int64_t>(cx - x, INT32_MAX)), h});
}

void TCanvas::Rectangle(int x1, int y1, int x2, int y2) {
    auto extent = [](int a, int b) { return static_cast<int>(std::clamp<int64_t>(int64_t{b} - a, INT32_MIN, INT32_MAX)); };
    const Rect r{x1, y1, extent(x1, x2), extent(y1, y2)};
    bmp_.fillRect(r, pixelOf(BrushColor));
    bmp_.frameRect(r, pixelOf(PenColor));
    forget(r);
    if (OnChange) OnChange(r);
}

// ---- TImage ------------------------------------------------------------------------------

TImage::TImage(TForm* owner) : TControl(owner) { SetBounds(0, 0, 105, 105); }

namespace {
std::string extensionOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    return path.substr(dot + 1);
}
// Extensions are told apart with the letter case ignored (ASCII only, as the names are).
std::string lowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}
}  // namespace

bool PictureExtensionSupported(const std::string& ext) { return knownPictureExtension(lowerAscii(ext)); }

int64_t TImage::LoadPicture(const StoryFiles& files, const std::string& path) {
    int64_t work = 0;
    SetPicture(ReadPicture(files, path, &work), path);
    return work;
}

namespace {

// The bytes are kept: the picture is used only if the file, read again when it is asked
// for, still holds them. Reading is cheap next to decoding.
struct Prefetched {
    std::string realPath;
    std::string bytes;
    std::shared_ptr<DecodedPicture> picture;
};

// A picture file's bytes: from the disk, or from the story's archive.
bool readStoryPicture(const StoryFiles& files, const std::string& path, const std::string& realPath,
                      std::string& bytes, std::string& why) {
    if (!files.isArchive()) return readPictureFile(realPath, bytes, why);
    return files.readArchived(path, bytes, why);
}

// At most one, taken (or dropped) by the first ReadPicture of any file. Process-wide: it is
// started before any player exists (while the program starts up) and read by the first one.
std::future<Prefetched>& prefetched() {
    static std::future<Prefetched> pending;
    return pending;
}

// Every picture in use, by its content: layers showing the same unchanged file share one
// decoded copy (a paced loop of pi would otherwise keep a copy for each layer), and all the
// copies together stay within a bound.
struct SharedPictures {
    struct Key {
        std::string ext;
        size_t size = 0;
        uint64_t hashA = 0, hashB = 0;
        bool operator<(const Key& o) const {
            return std::tie(size, hashA, hashB, ext) < std::tie(o.size, o.hashA, o.hashB, o.ext);
        }
    };
    std::map<Key, std::weak_ptr<DecodedPicture>> byContent;
    // The pixels of every decoded copy alive, wherever it is held (a layer, a save being read).
    std::shared_ptr<std::atomic<int64_t>> held = std::make_shared<std::atomic<int64_t>>(0);
};

SharedPictures& sharedPictures() {
    static SharedPictures* shared = new SharedPictures;  // outlives every layer
    return *shared;
}

// Two independent hashes of the content: a file is taken for another only if both agree and
// the sizes match.
SharedPictures::Key keyOf(const std::string& lowerExt, const std::string& bytes) {
    SharedPictures::Key k;
    k.ext = lowerExt;
    k.size = bytes.size();
    k.hashA = std::hash<std::string>()(bytes);
    uint64_t h = 14695981039346656037ull;  // FNV-1a, eight bytes at a time
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t w;
        std::memcpy(&w, bytes.data() + i, 8);
        h = (h ^ w) * 1099511628211ull;
    }
    for (; i < bytes.size(); ++i) h = (h ^ static_cast<unsigned char>(bytes[i])) * 1099511628211ull;
    k.hashB = h;
    return k;
}

// Takes a freshly decoded picture into the shared set: refused when all the pictures together
// would hold more than MaxHeldPictureBytes().
std::shared_ptr<DecodedPicture> share(const SharedPictures::Key& key, std::shared_ptr<DecodedPicture> decoded,
                                      const std::string& path) {
    SharedPictures& shared = sharedPictures();
    const int64_t bytes = int64_t{decoded->pixels.width()} * decoded->pixels.height() * 4;
    const int64_t before = shared.held->fetch_add(bytes);
    if (before + bytes > MaxHeldPictureBytes()) {
        shared.held->fetch_sub(bytes);
        throw EInvalidGraphic("Out of memory: the story's pictures would take more than " +
                              std::to_string(MaxHeldPictureBytes() >> 20) + " MB together (file \"" + path + "\")");
    }
    std::shared_ptr<DecodedPicture> held(decoded.get(), [decoded, bytes, count = shared.held](DecodedPicture*) mutable {
        decoded.reset();
        count->fetch_sub(bytes);
    });
    // Forget copies that are gone, now and then, so the look-up stays as small as what is held.
    for (auto it = shared.byContent.begin(); it != shared.byContent.end();)
        it = it->second.expired() ? shared.byContent.erase(it) : std::next(it);
    shared.byContent[key] = held;
    return held;
}

}  // namespace

int64_t PictureBytesHeld() { return sharedPictures().held->load(); }

// Process-wide like the shared pictures it bounds (tests lower it).
int64_t& MaxHeldPictureBytes() {
    static int64_t most = int64_t{1} << 30;
    return most;
}

void TImage::PrefetchPicture(const StoryFiles& files, const std::string& path) {
    const std::string lower = lowerAscii(extensionOf(path));
    if (lower != "jpg" && lower != "jpeg") return;
    const StoryFiles::Located found = files.locate(path);
    if (found.problem != StoryFiles::Problem::None) return;
    prefetched() = std::async(std::launch::async, [files, path, realPath = found.realPath, lower] {
        Prefetched p;
        p.realPath = realPath;
        std::string why;
        if (!readStoryPicture(files, path, realPath, p.bytes, why)) return p;
        try {
            p.picture = decodePictureData(p.bytes, lower);
        } catch (const std::exception&) {
            p.picture = nullptr;  // ReadPicture reads it again and reports
        }
        return p;
    });
}

void TImage::AwaitPrefetch() {
    if (prefetched().valid()) prefetched().wait();
}

std::shared_ptr<DecodedPicture> TImage::ReadPicture(const StoryFiles& files, const std::string& path, int64_t* work) {
    const std::string ext = extensionOf(path), lower = lowerAscii(ext);
    if (!knownPictureExtension(lower)) throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
    const StoryFiles::Located found = files.locate(path);
    if (found.problem != StoryFiles::Problem::None)
        throw EFOpenError(files.reportName(path), StoryFiles::reasonOf(found));
    Prefetched ahead;
    if (prefetched().valid()) ahead = prefetched().get();
    // Reports name the file as the story does, never where the story folder lies.
    std::string bytes, why;
    if (!readStoryPicture(files, path, found.realPath, bytes, why)) throw EFOpenError(files.reportName(path), why);
    // Reading and comparing the file is work, decoding it far more: a pixel costs a quarter
    // of a character read.
    if (work) *work = static_cast<int64_t>(bytes.size());
    const SharedPictures::Key key = keyOf(lower, bytes);
    auto known = sharedPictures().byContent.find(key);
    if (known != sharedPictures().byContent.end())
        if (std::shared_ptr<DecodedPicture> same = known->second.lock()) return same;
    std::shared_ptr<DecodedPicture> decoded;
    if (ahead.picture && ahead.realPath == found.realPath && ahead.bytes == bytes) {
        decoded = std::move(ahead.picture);
    } else {
        try {
            decoded = decodePictureData(std::move(bytes), lower);
        } catch (const std::exception& e) {
            throw EInvalidGraphic(std::string(e.what()) + " (file \"" + files.reportName(path) + "\")");
        }
    }
    if (work) *work += int64_t{decoded->pixels.width()} * decoded->pixels.height() / 4;
    return share(key, std::move(decoded), path);
}

void TImage::SetPicture(std::shared_ptr<DecodedPicture> picture, const std::string& path) {
    if (!picture) {
        ClearPicture();
        return;
    }
    picture_ = std::move(picture);
    pictureFile_ = path;
    if (AutoSize) SetBounds(left_, top_, picture_->pixels.width(), picture_->pixels.height());
    invalidate();
}

void TImage::ClearPicture() {
    picture_.reset();
    pictureFile_.clear();
    invalidate();
}

void TImage::realign() {
    if (Align == TAlign::Client && parent_) SetBounds(0, 0, parent_->Width(), parent_->Height());
}

TCanvas& TImage::Canvas() {
    if (!canvas_) {
        canvas_ = std::make_unique<TCanvas>(std::max(1, width_), std::max(1, height_));
        canvas_->OnChange = [this](const Rect& r) { invalidate(r); };
    }
    return *canvas_;
}

void TImage::paint(Raster& dst, int ox, int oy, const Rect& clip) {
    const Rect r = placedOnScreen(ox, oy, left_, top_, width_, height_);
    const Rect c = r.intersection(clip);
    if (c.empty()) return;
    if (canvas_) {
        const Raster& b = canvas_->bitmap();
        dst.blit(b, {0, 0, b.width(), b.height()}, r.x, r.y, c);
        return;
    }
    if (!picture_) return;
    const Raster& p = picture_->pixels;
    const Rect placed = pictureRect(r);
    const int x = placed.x, y = placed.y;
    const Rect all{0, 0, p.width(), p.height()};
    if (picture_->hasAlpha) {
        // Icons and metafiles bring their own transparency, edges blended.
        const Rect pr = placed.intersection(c);
        for (int yy = pr.y; yy < pr.y + pr.h; ++yy)
            for (int xx = pr.x; xx < pr.x + pr.w; ++xx) {
                const uint32_t s = p.at(xx - x, yy - y);
                const uint32_t a = s >> 24;
                if (a == 0) continue;
                if (a == 255) {
                    dst.set(xx, yy, s);
                    continue;
                }
                const uint32_t d = dst.at(xx, yy);
                uint32_t out = 0xFF000000u;
                for (int shift = 0; shift < 24; shift += 8) {
                    const uint32_t sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                    out |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
                }
                dst.set(xx, yy, out);
            }
    } else if (keyedOut()) {
        // A monochrome bitmap leaves out white; others the colour of their bottom-left pixel.
        const uint32_t key = picture_->monochrome ? 0xFFFFFFFFu : p.at(0, p.height() - 1);
        dst.blit(p, all, x, y, c, true, key);
    } else {
        dst.blit(p, all, x, y, c);
    }
}

bool TImage::covers(int ox, int oy, const Rect& clip) const {
    const Rect r = placedOnScreen(ox, oy, left_, top_, width_, height_);
    if (!r.contains(clip)) return false;
    if (canvas_) {
        const Raster& b = canvas_->bitmap();
        return Rect{r.x, r.y, b.width(), b.height()}.contains(clip);
    }
    // Only a picture copied as it is hides what lies under it.
    if (!picture_ || picture_->hasAlpha || keyedOut()) return false;
    return pictureRect(r).contains(clip);
}

Rect TImage::pictureRect(const Rect& r) const {
    const Raster& p = picture_->pixels;
    if (!Center) return {r.x, r.y, p.width(), p.height()};
    return {r.x + (r.w - p.width()) / 2, r.y + (r.h - p.height()) / 2, p.width(), p.height()};
}

bool TImage::keyedOut() const { return Transparent && picture_->isBitmap && picture_->pixels.height() > 0; }

// ---- TForm -------------------------------------------------------------------------------

TForm::TForm(Application& app, std::string name) : app_(app), name_(std::move(name)) { app_.addForm(this); }

TForm::~TForm() {
    // The children let go of the form at once (one by one, each would look for itself among
    // all the others); then the owned controls go, those shown on another form leaving it.
    for (TControl* c : controls_) c->parent_ = nullptr;
    controls_.clear();
    while (!owned_.empty()) {
        ownedAt_.erase(owned_.back().get());
        owned_.pop_back();
    }
    app_.removeForm(this);
}

void TForm::invalidate() { invalidate(BoundsRect()); }
void TForm::invalidate(const Rect& screenRect) {
    if (visible_) app_.invalidate(screenRect.intersection(BoundsRect()));
}
void TForm::SetLeft(int v) {
    invalidate();
    left_ = v;
    invalidate();
}
void TForm::SetTop(int v) {
    invalidate();
    top_ = v;
    invalidate();
}
void TForm::SetWidth(int v) { resize(v, height_); }
void TForm::SetHeight(int v) { resize(width_, v); }
void TForm::resize(int w, int h) {
    invalidate();
    width_ = std::max(0, w);
    height_ = std::max(0, h);
    for (TControl* c : controls_) c->realign();
    invalidate();
}
void TForm::SetColor(TColor c) { color_ = c; invalidate(); }
void TForm::Show() {
    visible_ = true;
    BringToFront();
}
void TForm::Hide() {
    if (!visible_) return;
    invalidate();
    visible_ = false;
    app_.forgetForm(this);
}
void TForm::BringToFront() {
    app_.raiseForm(this);
    invalidate();
}
void TForm::Close() {
    if (OnClose) OnClose(this);
    if (app_.mainForm() == this) app_.Terminate();
}

void TForm::destroy(TComponent* c) {
    const auto at = ownedAt_.find(c);
    if (at == ownedAt_.end()) return;
    auto keep = std::move(*at->second);
    owned_.erase(at->second);
    ownedAt_.erase(at);
    keep.reset();
    invalidate();
}

void TForm::reserveName(const std::string& n) { names_.emplace(lowerCase(n), nullptr); }

bool TForm::nameTaken(const std::string& n, const TComponent* except) const {
    const auto it = names_.find(lowerCase(n));
    return it != names_.end() && it->second != except;
}

void TForm::nameChanged(const TComponent* c, const std::string& from, const std::string& to) {
    if (!from.empty()) {
        const auto it = names_.find(lowerCase(from));
        if (it != names_.end() && it->second == c) names_.erase(it);
    }
    if (!to.empty()) names_[lowerCase(to)] = c;
}

TControl* TForm::ControlAt(int x, int y) const {
    for (int pass = 0; pass < 2; ++pass) {
        const bool wantWindowed = pass == 0;
        for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
            TControl* c = *it;
            if (c->windowed() != wantWindowed || !c->Visible()) continue;
            if (c->BoundsRect().contains(x, y)) return c;
        }
    }
    return nullptr;
}

void TForm::paint(Raster& dst, const Rect& area) {
    const Rect me{left_, top_, width_, height_};
    const Rect clip = me.intersection(area).intersection({0, 0, dst.width(), dst.height()});
    if (clip.empty()) return;
    // Windowed controls lie above the others. Drawing starts at the topmost control that hides
    // all of the clip: a typed character then costs one copy of its cell, not a fill of the
    // form's colour and a copy of everything under it as well.
    auto drawn = [](const TControl* c, int pass) { return c->Visible() && c->windowed() == (pass == 1); };
    int fromPass = 0;
    size_t from = 0;
    bool hidden = false;
    for (int pass = 1; pass >= 0 && !hidden; --pass)
        for (size_t i = controls_.size(); i-- > 0;)
            if (drawn(controls_[i], pass) && controls_[i]->covers(left_, top_, clip)) {
                fromPass = pass;
                from = i;
                hidden = true;
                break;
            }
    if (!hidden) dst.fillRect(clip, pixelOf(color_));
    for (int pass = fromPass; pass < 2; ++pass)
        for (size_t i = pass == fromPass ? from : 0; i < controls_.size(); ++i)
            if (drawn(controls_[i], pass)) controls_[i]->paint(dst, left_, top_, clip);
}

}  // namespace orv
