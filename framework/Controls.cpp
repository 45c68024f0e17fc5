/*
 * Implements controls that have no window of their own: they keep bounds, visibility and
 * enablement, draw onto the owner form's DC, and report changes through Invalidate. Invalidate
 * asks the owner form to repaint the control's current rectangle. TFont turns a font description
 * into a GDI font. The label creates that font lazily and keeps it in fontHandle_ until SetFont
 * drops it, so measuring and painting use the same handle. The image owns its bitmap and copies it
 * onto the form, either one to one or stretched to the bounds.
 */
#include "framework/Controls.h"

#include "framework/Form.h"

namespace framework {
namespace {

constexpr int kPointsPerInch = 72;

int ScreenPixelsPerInch() {
    HDC screen = GetDC(nullptr);
    const int pixels = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return pixels;
}

}  // namespace

UniqueGdiObject TFont::Create() const {
    LOGFONTW font{};
    // A negative lfHeight asks GDI for the character height rather than the cell height. With Size
    // 8 on a 96-pixel-per-inch screen, MulDiv(8, 96, 72) rounds 10.67 to 11, so lfHeight is -11.
    font.lfHeight = Height != 0 ? -Height : -MulDiv(Size, ScreenPixelsPerInch(), kPointsPerInch);
    font.lfWeight = Bold ? FW_BOLD : FW_NORMAL;
    font.lfUnderline = Underline;
    font.lfCharSet = DEFAULT_CHARSET;
    font.lfQuality = DEFAULT_QUALITY;
    // At most LF_FACESIZE - 1 characters are copied and the copy is always terminated, so a longer
    // name is cut short.
    lstrcpynW(font.lfFaceName, Name.c_str(), LF_FACESIZE);
    return UniqueGdiObject(CreateFontIndirectW(&font));
}

void TControl::SetBounds(int left, int top, int width, int height) {
    // Equal bounds cause no repaint.
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    // The old rectangle is repainted so that the control disappears from where it was, and the new
    // one after the change so that it appears where it now is.
    Invalidate();
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    Invalidate();
}

void TControl::SetVisible(bool visible) {
    if (visible == visible_) return;
    visible_ = visible;
    Invalidate();
}

void TControl::SetEnabled(bool enabled) {
    if (enabled == enabled_) return;
    enabled_ = enabled;
    // A disabled label paints its text gray, so enablement changes the control's look.
    Invalidate();
}

void TControl::Invalidate() { owner_.InvalidateRect(BoundsRect()); }

// Each label starts with a copy of the form's font at the time it is created.
TLabel::TLabel(TForm& owner) : TControl(owner), font_(owner.Font) {}

void TLabel::SetCaption(std::wstring caption) {
    caption_ = std::move(caption);
    // When the size changes, AdjustSize's SetBounds already repaints the old and new rectangles.
    // The Invalidate after it covers new text of the same size.
    AdjustSize();
    Invalidate();
}

void TLabel::SetFont(const TFont& font) {
    font_ = font;
    // Dropping the handle makes the next measure or paint create it from the new font.
    fontHandle_.reset();
    AdjustSize();
    Invalidate();
}

SIZE TLabel::TextExtent(const std::wstring& text) {
    if (!fontHandle_) fontHandle_ = font_.Create();
    HDC screen = GetDC(nullptr);
    HGDIOBJ previous = SelectObject(screen, fontHandle_.get());
    RECT extent{0, 0, 0, 0};
    // With DT_CALCRECT nothing is drawn: the rectangle grows from 0,0 to fit the text, so right
    // and bottom give the width and height. The flags match Paint's, so the measured size is the
    // drawn size.
    DrawTextW(screen, text.c_str(), static_cast<int>(text.size()), &extent, DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
    SelectObject(screen, previous);
    ReleaseDC(nullptr, screen);
    return {extent.right, extent.bottom};
}

int TLabel::TextWidth(const std::wstring& text) { return text.empty() ? 0 : TextExtent(text).cx; }

void TLabel::AdjustSize() {
    if (!AutoSize) return;
    // An empty caption still takes the height of one line, as text would.
    const SIZE extent = TextExtent(caption_.empty() ? L" " : caption_);
    // An empty caption gives a width of 0 and the height of one line of " ".
    SetBounds(Left(), Top(), caption_.empty() ? 0 : extent.cx, extent.cy);
}

void TLabel::Paint(HDC dc) {
    RECT bounds = BoundsRect();
    if (!Transparent) {
        // A brush is created for each paint and deleted right after.
        HBRUSH brush = CreateSolidBrush(Color);
        FillRect(dc, &bounds, brush);
        DeleteObject(brush);
    }
    if (!fontHandle_) fontHandle_ = font_.Create();
    HGDIOBJ previous = SelectObject(dc, fontHandle_.get());
    // Without TRANSPARENT, each character cell would paint over the fill or over whatever lies
    // beneath the label.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, Enabled() ? font_.Color : GetSysColor(COLOR_GRAYTEXT));
    DrawTextW(dc, caption_.c_str(), static_cast<int>(caption_.size()), &bounds,
              DT_NOPREFIX | DT_SINGLELINE | DT_NOCLIP);
    SelectObject(dc, previous);
}

void TImage::SetPicture(HBITMAP bitmap) {
    picture_.reset(bitmap);
    BITMAP info{};
    // A null bitmap, or one GetObjectW cannot describe, counts as 0 by 0.
    if (bitmap && GetObjectW(bitmap, sizeof(info), &info)) {
        pictureWidth_ = info.bmWidth;
        pictureHeight_ = info.bmHeight;
    } else {
        pictureWidth_ = pictureHeight_ = 0;
    }
    // With Stretch set the bounds stay as they are, and Paint scales the picture to fit them.
    if (!Stretch) SetBounds(Left(), Top(), pictureWidth_, pictureHeight_);
    Invalidate();
}

void TImage::Paint(HDC dc) {
    if (!picture_) return;
    HDC source = CreateCompatibleDC(dc);
    HGDIOBJ previous = SelectObject(source, picture_.get());
    if (Stretch) {
        SetStretchBltMode(dc, HALFTONE);
        // The whole picture is mapped onto the bounds. HALFTONE averages pixels, so a shrunk
        // picture keeps its detail.
        StretchBlt(dc, Left(), Top(), Width(), Height(), source, 0, 0, pictureWidth_, pictureHeight_,
                   SRCCOPY);
    } else {
        // One to one from the picture's top left corner. Bounds smaller than the picture cut it
        // off on the right and bottom.
        BitBlt(dc, Left(), Top(), Width(), Height(), source, 0, 0, SRCCOPY);
    }
    // The bitmap is selected out before the memory DC is deleted, so it is free to be selected
    // again on the next paint.
    SelectObject(source, previous);
    DeleteDC(source);
}

}  // namespace framework
