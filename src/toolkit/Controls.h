// The window toolkit the player is written against: components with owners and names,
// top-level forms, and the controls placed on them (labels, static text, images with a
// canvas). Each control paints itself onto the composed screen.
#pragma once
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "backend/Backend.h"
#include "backend/render/Fonts.h"
#include "backend/render/Pictures.h"
#include "backend/render/Raster.h"

namespace orv {

// Whether the picture loader reads files with this extension (any letter case, no dot).
bool PictureExtensionSupported(const std::string& ext);
// All decoded pictures alive together hold at most this many bytes of pixels; a picture that
// would take them beyond it is refused with a report.
// 1 GiB unless changed (the tests lower it).
int64_t& MaxHeldPictureBytes();
// The bytes of pixels that decoded pictures hold now (one copy for each distinct content).
int64_t PictureBytesHeld();

class Application;
class TForm;
class StoryFiles;

// Colours are 0x00BBGGRR.
using TColor = uint32_t;
constexpr TColor clBlack = 0x000000, clLime = 0x00FF00, clRed = 0x0000FF, clWhite = 0xFFFFFF,
                 clGray = 0x808080, clMedGray = 0xA4A0A0;

std::string colorText(TColor c);  // "#RRGGBB"

class TFont {
public:
    std::string Name() const { return spec_.name; }
    void SetName(const std::string& n);  // names longer than 31 characters are cut to 31
    int Size() const { return spec_.size; }
    void SetSize(int pt);
    TColor Color() const { return color_; }
    void SetColor(TColor c);
    bool Bold() const { return spec_.bold; }
    void SetBold(bool b);
    bool Italic() const { return spec_.italic; }
    void SetItalic(bool b);
    void ClearStyle();  // bold, italic, underline and strike-out off
    const FontSpec& face() const { return spec_; }
    void Assign(const TFont& o);
    std::function<void()> OnChange;

private:
    void changed() { if (OnChange) OnChange(); }
    FontSpec spec_{};
    TColor color_ = clBlack;
};

class TComponent {
public:
    explicit TComponent(TForm* owner) : owner_(owner) {}
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;
    const std::string& Name() const { return name_; }
    // Applies the component naming rule of the owner: empty, or an identifier that no other
    // component of the owner bears (ignoring case). Throws EComponentError otherwise.
    void SetName(const std::string& n);
    TForm* Owner() const { return owner_; }

protected:
    TForm* owner_;
    std::string name_;
};

class TControl : public TComponent {
public:
    explicit TControl(TForm* owner);
    ~TControl() override;

    TForm* Parent() const { return parent_; }
    void SetParent(TForm* p);
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v);
    void SetTop(int v);
    void SetWidth(int v);
    void SetHeight(int v);
    void SetBounds(int l, int t, int w, int h);
    bool Visible() const { return visible_; }
    void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    void BringToFront();
    void SendToBack();
    Rect BoundsRect() const { return {left_, top_, width_, height_}; }
    // A control aligned to its parent's client area follows the parent's size.
    virtual void realign() {}

    int32_t Tag = 0;
    std::function<void(TControl*)> OnClick;
    std::function<void(TControl*, int, int)> OnMouseMove;
    std::function<void(TControl*)> OnMouseLeave;

    // Windowed controls (static text) always lie above graphic ones (labels, images) of the same parent.
    virtual bool windowed() const { return false; }
    virtual void paint(Raster& dst, int ox, int oy, const Rect& clip) = 0;
    // Whether paint(dst, ox, oy, clip) sets every pixel of `clip` whatever lay there before:
    // what is under it there need not be drawn at all.
    virtual bool covers(int, int, const Rect&) const { return false; }

protected:
    friend class TForm;
    // The control's place on the screen must be drawn again (all of it, or `part` of it in
    // the control's own coordinates).
    void invalidate();
    void invalidate(const Rect& part);
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    bool visible_ = true;
    TForm* parent_ = nullptr;
};

class TLabel : public TControl {
public:
    explicit TLabel(TForm* owner);
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& c);
    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool t);
    bool AutoSize = true;
    // The caption as drawn: "&x" underlines x, "&&" shows one "&".
    static std::string shownText(const std::string& caption, int* underlineIndex);
    void paint(Raster& dst, int ox, int oy, const Rect& clip) override;
    bool covers(int ox, int oy, const Rect& clip) const override;
    void adjustSize();

private:
    std::string caption_;
    TFont font_;
    bool transparent_ = false;
};

class TStaticText : public TControl {
public:
    explicit TStaticText(TForm* owner);
    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& c);
    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }
    TColor Color() const { return color_; }
    void SetColor(TColor c);
    bool windowed() const override { return true; }
    void paint(Raster& dst, int ox, int oy, const Rect& clip) override;
    bool covers(int ox, int oy, const Rect& clip) const override;

private:
    std::string caption_;
    TFont font_;
    TColor color_ = clBlack;
};

// One character drawn on a canvas, kept so that what the page shows can be read back as text.
struct TextCell {
    Rect r;
    unsigned char ch;
    TColor color, background;
};

class TCanvas {
public:
    TCanvas(int w, int h);
    TFont& Font() { return font_; }
    const TFont& Font() const { return font_; }
    TColor BrushColor = clBlack;
    TColor PenColor = clBlack;
    struct TPoint { int x = 0, y = 0; };
    TPoint PenPos() const { return pen_; }
    void MoveTo(int x, int y) { pen_ = {x, y}; }
    // Draws in the font colour on a background of the brush colour and moves the pen to
    // (x + width of the text, y).
    void TextOut(int x, int y, const std::string& text);
    int TextWidth(const std::string& text) const;
    // Fills with the brush colour and outlines with the pen colour; x2 and y2 are exclusive.
    void Rectangle(int x1, int y1, int x2, int y2);
    const Raster& bitmap() const { return bmp_; }
    const std::vector<TextCell>& cells() const { return cells_; }
    // Puts back a drawing kept earlier (a saved game): pixels of the canvas's own size, the
    // characters drawn on them, and the pen. False, changing nothing, when the size differs.
    bool Restore(const Raster& bmp, std::vector<TextCell> cells, TPoint pen);
    // Called with the part of the drawing area that changed.
    std::function<void(const Rect&)> OnChange;

private:
    void forget(const Rect& r);  // drawn text under r is gone
    Raster bmp_;
    TFont font_;
    TPoint pen_;
    std::vector<TextCell> cells_;
};

class TImage : public TControl {
public:
    explicit TImage(TForm* owner);
    enum class TAlign { None, Client };
    TAlign Align = TAlign::None;
    bool Center = false;
    bool AutoSize = false;
    bool Transparent = false;
    // Loads by extension, letter case ignored (bmp, ico, jpg, jpeg, wmf, emf); other extensions
    // raise "Unknown picture file extension (.ext)", a missing or unreadable file the file-open
    // error with the system's reason (or that the name is a folder, no regular file, or behind a
    // link leading out of the story), content that is not a picture the decoder's message;
    // every report names the file as the story does.
    // Layers showing the same unchanged file share one decoded copy. Returns the work done, in
    // the units of the runaway guard: the bytes read, and a quarter of the pixels decoded.
    int64_t LoadPicture(const StoryFiles& files, const std::string& path);
    // The reading and decoding of LoadPicture alone, with its reports, touching no control: lets
    // a caller read every picture it needs before it changes anything. `work`, where given,
    // receives the work done, as LoadPicture returns it.
    static std::shared_ptr<DecodedPicture> ReadPicture(const StoryFiles& files, const std::string& path,
                                                       int64_t* work = nullptr);
    // Starts reading and decoding a photograph on another thread, for the first ReadPicture of
    // the same file to take over; the start-up's own picture is decoded this way while the
    // fonts are read and the window opens. `files` is only used here, so its look-up work is
    // not charged to the story's own files. Anything but a photograph, or a file that cannot
    // be found, is left to ReadPicture, which then reports as it always does.
    static void PrefetchPicture(const StoryFiles& files, const std::string& path);
    // Waits until a picture being read ahead has been read (the tests use this to change the
    // file only afterwards).
    static void AwaitPrefetch();
    // Shows a picture read by ReadPicture from `path`, as LoadPicture would have.
    void SetPicture(std::shared_ptr<DecodedPicture> picture, const std::string& path);
    void ClearPicture();
    bool HasPicture() const { return picture_ != nullptr; }
    const std::string& PictureFile() const { return pictureFile_; }
    // The drawing area: made on first use at the control's size, and never resized after.
    TCanvas& Canvas();
    bool HasCanvas() const { return canvas_ != nullptr; }
    void realign() override;
    void paint(Raster& dst, int ox, int oy, const Rect& clip) override;
    bool covers(int ox, int oy, const Rect& clip) const override;

private:
    // With a picture: where it lies when the control takes up `r`, and whether it is drawn
    // leaving out a key colour.
    Rect pictureRect(const Rect& r) const;
    bool keyedOut() const;
    std::shared_ptr<DecodedPicture> picture_;
    std::string pictureFile_;
    std::unique_ptr<TCanvas> canvas_;
};

class TForm {
public:
    TForm(Application& app, std::string name);
    virtual ~TForm();
    TForm(const TForm&) = delete;
    TForm& operator=(const TForm&) = delete;

    Application& app() const { return app_; }
    const std::string& Name() const { return name_; }
    std::string Caption;
    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v);
    void SetTop(int v);
    void SetWidth(int v);
    void SetHeight(int v);
    Rect BoundsRect() const { return {left_, top_, width_, height_}; }
    TColor Color() const { return color_; }
    void SetColor(TColor c);
    bool Visible() const { return visible_; }
    void Show();
    void Hide();
    void BringToFront();
    bool StayOnTop = false;
    // Closing: runs OnClose; the application's main form ends the application.
    void Close();

    std::function<void(TForm*)> OnClick;
    std::function<void(TForm*, int, int)> OnMouseMove;
    std::function<void(TForm*, Key)> OnKeyDown;
    std::function<void(TForm*, Key)> OnKeyUp;
    std::function<void(TForm*, char&)> OnKeyPress;
    std::function<void(TForm*)> OnClose;

    // Ownership: the form destroys what it owns when it is destroyed, unless freed earlier.
    template <class T>
    T* create() {
        auto p = std::make_unique<T>(this);
        T* raw = p.get();
        owned_.push_back(std::move(p));
        ownedAt_[raw] = std::prev(owned_.end());
        return raw;
    }
    void destroy(TComponent* c);
    // Names that the form's other members (timers) bear, for the naming rule.
    void reserveName(const std::string& n);
    bool nameTaken(const std::string& n, const TComponent* except) const;

    // Children in stacking order, back to front.
    const std::vector<TControl*>& Controls() const { return controls_; }
    TControl* ControlAt(int x, int y) const;  // topmost visible control at a client point
    void paint(Raster& dst, const Rect& clip);

private:
    friend class TControl;
    friend class TComponent;
    // The naming rule's index, kept by the components as they are named and freed.
    void nameChanged(const TComponent* c, const std::string& from, const std::string& to);
    void invalidate();
    void invalidate(const Rect& screenRect);
    void resize(int w, int h);
    Application& app_;
    std::string name_;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    TColor color_ = clBlack;
    bool visible_ = false;
    std::vector<TControl*> controls_;
    // In order of creation; freeing one and checking a name take constant time, so a story
    // that makes and frees many thousands of labels or sprites does not slow down as it goes.
    using Owned = std::list<std::unique_ptr<TComponent>>;
    Owned owned_;
    std::unordered_map<const TComponent*, Owned::iterator> ownedAt_;
    // Lower-cased name -> the component bearing it (null for the form's reserved names).
    std::unordered_map<std::string, const TComponent*> names_;
};

}  // namespace orv
