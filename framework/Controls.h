#pragma once

#include "framework/UniqueHandle.h"

#include <windows.h>

#include <functional>
#include <string>

namespace framework {

class TForm;

struct TFont {
    std::wstring Name = L"Tahoma";
    int Size = 8;    // points
    int Height = 0;  // character height in pixels; when not 0 it stands instead of Size
    bool Bold = false;
    bool Underline = false;
    COLORREF Color = RGB(0, 0, 0);

    UniqueGdiObject Create() const;
};

enum class TMouseButton { Left, Right, Middle };

// A control without a window of its own: the form paints it and routes the
// mouse to it. Later controls lie above earlier ones.
class TControl {
public:
    explicit TControl(TForm& owner) : owner_(owner) {}
    TControl(const TControl&) = delete;
    TControl& operator=(const TControl&) = delete;
    virtual ~TControl() = default;

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Visible() const { return visible_; }
    bool Enabled() const { return enabled_; }
    RECT BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }

    virtual void SetBounds(int left, int top, int width, int height);
    void SetLeft(int left) { SetBounds(left, top_, width_, height_); }
    void SetTop(int top) { SetBounds(left_, top, width_, height_); }
    void MoveTo(int left, int top) { SetBounds(left, top, width_, height_); }
    virtual void SetVisible(bool visible);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    virtual void SetEnabled(bool enabled);

    // Cursor shown over the control (a system cursor id such as IDC_HAND).
    LPCWSTR Cursor = IDC_ARROW;

    std::function<void()> OnClick;
    std::function<void(TMouseButton, int x, int y)> OnMouseDown;
    std::function<void(TMouseButton, int x, int y)> OnMouseUp;
    std::function<void(int x, int y)> OnMouseMove;
    std::function<void()> OnMouseLeave;

    virtual void Paint(HDC dc) = 0;
    // The form's window exists now (called once by the form): controls with
    // a window of their own create it here.
    virtual void ParentHandleCreated(HWND) {}
    // A message that a child window sent to the form (WM_COMMAND,
    // WM_CTLCOLOR...): the control owning that window handles it, sets the
    // result and returns true.
    virtual bool ReflectedMessage(HWND /*child*/, UINT, WPARAM, LPARAM, LRESULT& /*result*/) { return false; }

protected:
    TForm& Owner() const { return owner_; }
    void Invalidate();

private:
    TForm& owner_;
    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool visible_ = true;
    bool enabled_ = true;
};

// Text drawn on the form; by default it takes the size of its text.
class TLabel : public TControl {
public:
    explicit TLabel(TForm& owner);

    const std::wstring& Caption() const { return caption_; }
    void SetCaption(std::wstring caption);
    const TFont& Font() const { return font_; }
    void SetFont(const TFont& font);
    // The width that `text` takes in the label's font.
    int TextWidth(const std::wstring& text);
    // A transparent label shows what lies beneath it; an opaque one fills
    // its rectangle with Color first.
    bool Transparent = false;
    COLORREF Color = GetSysColor(COLOR_BTNFACE);
    bool AutoSize = true;

    void Paint(HDC dc) override;

private:
    void AdjustSize();
    SIZE TextExtent(const std::wstring& text);

    std::wstring caption_;
    TFont font_;
    UniqueGdiObject fontHandle_;
};

// A picture drawn at the control's bounds.
class TImage : public TControl {
public:
    using TControl::TControl;

    // Takes ownership of a bitmap; the control takes the picture's size
    // unless Stretch is set.
    void SetPicture(HBITMAP bitmap);
    HBITMAP Picture() const { return static_cast<HBITMAP>(picture_.get()); }
    bool Stretch = false;

    void Paint(HDC dc) override;

private:
    UniqueGdiObject picture_;
    int pictureWidth_ = 0;
    int pictureHeight_ = 0;
};

}  // namespace framework
