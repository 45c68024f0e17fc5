/*
 * Runs the form's window. One window class is registered, and each window is created with its form
 * as the creation parameter. That pointer is stored in GWLP_USERDATA during WM_NCCREATE, and every
 * later message reaches Dispatch through it. Dispatch offers each message to the subclass's
 * HandleMessage first. It then reflects child notifications to the controls and paints the drawn
 * controls through an off-screen bitmap. Mouse input is turned into control events by tracking a
 * hovered control and a pressed control: pressed_ lives only while the mouse is captured and is
 * cleared whenever capture is lost.
 */
#include "framework/Form.h"

#include "framework/Application.h"
#include "framework/UnhandledFaultFrame.h"
#include "framework/Win32Error.h"

#include <windowsx.h>

namespace framework {
namespace {

constexpr wchar_t kFormClass[] = L"AldenforForm";

// The static flag makes registration happen once per process, always with the procedure of the
// first call. A failure throws before the flag is set, so the next form tries again.
void RegisterFormClass(WNDPROC procedure) {
    static bool registered = false;
    if (registered) return;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    // The program's icon on its windows' taskbar buttons; Windows' own for a
    // program without one.
    windowClass.hIcon = LoadIconW(windowClass.hInstance, L"MAINICON");
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = kFormClass;
    if (!RegisterClassExW(&windowClass)) throw Win32Error("RegisterClassExW", "form");
    registered = true;
}

// Only button messages reach here; any other message, including the left-button ones, maps to
// Left.
TMouseButton ButtonOf(UINT message) {
    switch (message) {
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
            return TMouseButton::Right;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            return TMouseButton::Middle;
        default:
            return TMouseButton::Left;
    }
}

// BoundsRect is in the form's client coordinates, the same space as the mouse points; the handlers
// subtract Left and Top to get control coordinates.
bool Contains(const TControl& control, POINT point) {
    const RECT bounds = control.BoundsRect();
    return PtInRect(&bounds, point) != FALSE;
}

}  // namespace

TForm::TForm() = default;

// The user data is cleared before DestroyWindow, so the messages sent during destruction find no
// form and go to DefWindowProcW rather than to an object that is half torn down.
TForm::~TForm() {
    if (handle_) {
        SetWindowLongPtrW(handle_, GWLP_USERDATA, 0);
        DestroyWindow(handle_);
    }
}

void TForm::CreateHandle(HWND owner, bool ownTaskbarButton) {
    RegisterFormClass(WindowProc);
    DWORD style = WS_CLIPCHILDREN;
    DWORD exStyle = ownTaskbarButton ? WS_EX_APPWINDOW : 0;
    switch (BorderStyle) {
        case TBorderStyle::None:
            style |= WS_POPUP | WS_SYSMENU | (MinimizeBox ? WS_MINIMIZEBOX : 0);
            break;
        case TBorderStyle::Single:
            style |= WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | (MinimizeBox ? WS_MINIMIZEBOX : 0);
            break;
        case TBorderStyle::ToolWindow:
            style |= WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
            exStyle |= WS_EX_TOOLWINDOW;
            break;
    }
    // AdjustWindowRectEx widens the client rectangle by the frame and caption of this style, so
    // the window's inner area comes out exactly ClientWidth by ClientHeight.
    RECT frame{0, 0, ClientWidth, ClientHeight};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    int left = CW_USEDEFAULT;
    int top = CW_USEDEFAULT;
    // Example: a work area from 0,0 to 1920,1040 and a window 336 wide gives left = (1920 - 336) /
    // 2 = 792.
    if (CenterOnScreen) {
        RECT work;
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        left = work.left + (work.right - work.left - width) / 2;
        top = work.top + (work.bottom - work.top - height) / 2;
    }
    // Passing this as the creation parameter lets WindowProc set handle_ during WM_NCCREATE,
    // before CreateWindowExW returns.
    handle_ = CreateWindowExW(exStyle, kFormClass, Caption.c_str(), style, left, top, width, height, owner,
                              nullptr, GetModuleHandleW(nullptr), this);
    if (!handle_) throw Win32Error("CreateWindowExW", "form");
    // Controls created before the window get its handle here; CreateControl hands the handle to
    // those created later.
    for (const auto& control : controls_) control->ParentHandleCreated(handle_);
}

void TForm::DoCreate() { FormCreate(); }

void TForm::Show() {
    ShowWindow(handle_, SW_SHOW);
    SetForegroundWindow(handle_);
}

void TForm::Hide() { ShowWindow(handle_, SW_HIDE); }

// The message is sent, not posted, so the form is already hidden or destroyed when Close returns.
void TForm::Close() { SendMessageW(handle_, WM_CLOSE, 0, 0); }

void TForm::InvalidateRect(const RECT& rect) {
    // Before the window exists there is nothing to invalidate. FALSE asks for no erase, because
    // Paint fills the background itself.
    if (handle_) ::InvalidateRect(handle_, &rect, FALSE);
}

void TForm::MoveByMouse() {
    // The undocumented "move by caption" command (SC_MOVE | HTCAPTION) runs
    // the system's move loop at once, without the keyboard step of SC_MOVE.
    constexpr WPARAM kMoveByCaption = 0xF012;
    // Releasing the capture taken in MouseDown sends WM_CAPTURECHANGED, which clears pressed_. The
    // pressed control therefore gets no MouseUp or click when the move ends.
    ReleaseCapture();
    SendMessageW(handle_, WM_SYSCOMMAND, kMoveByCaption, 0);
}

bool TForm::HandleMessage(UINT, WPARAM, LPARAM, LRESULT&) { return false; }

TControl* TForm::ControlAt(POINT point) const {
    // Controls are painted in list order, so later ones lie on top; walking from the back finds
    // the topmost hit first.
    for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
        TControl& control = **it;
        if (control.Visible() && control.Enabled() && Contains(control, point)) return &control;
    }
    return nullptr;
}

LRESULT CALLBACK TForm::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    const TUnhandledFaultFrame faults;
    // WM_NCCREATE is where the creation parameter is read; storing the pointer here lets this
    // message and every later one reach the form.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
        static_cast<TForm*>(create->lpCreateParams)->handle_ = window;
    }
    auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // Messages that arrive before WM_NCCREATE, and those after the destructor cleared the pointer,
    // go to the default procedure.
    if (!form) return DefWindowProcW(window, message, wParam, lParam);
    // An exception must not travel back into the system's message code. It goes to the application
    // instead, and the message counts as handled with 0.
    try {
        return form->Dispatch(message, wParam, lParam);
    } catch (...) {
        Application().HandleException(std::current_exception());
        return 0;
    }
}

LRESULT TForm::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (HandleMessage(message, wParam, lParam, result)) return result;
    // lParam holds signed client coordinates for the mouse cases; they are negative left of or
    // above the window while the mouse is captured.
    const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (message) {
        case WM_COMMAND:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
            // A child's notification carries the child's handle in lParam. A WM_COMMAND from a
            // menu or accelerator has 0 there, which ReflectToControl declines.
            if (ReflectToControl(reinterpret_cast<HWND>(lParam), message, wParam, lParam, result)) return result;
            break;
        case WM_ERASEBKGND:
            // Answering 1 reports the background as erased; Paint fills it in its buffer, so it is
            // not drawn twice.
            return 1;
        case WM_PAINT:
            Paint();
            return 0;
        case WM_MOUSEMOVE:
            MouseMove(point);
            return 0;
        case WM_MOUSELEAVE:
            // The leave tracking is used up once it fires, and MouseMove arms it again on the next
            // move.
            trackingLeave_ = false;
            MouseLeft();
            return 0;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            MouseDown(ButtonOf(message), point);
            return 0;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
        case WM_MBUTTONUP:
            MouseUp(ButtonOf(message), point);
            return 0;
        case WM_CAPTURECHANGED:
            // Losing capture to another window, or to MoveByMouse, cancels the press, so no click
            // follows.
            pressed_ = nullptr;
            return 0;
        case WM_SETCURSOR:
            // Only the client area over a control gets the control's cursor; everywhere else the
            // default processing chooses the cursor.
            if (LOWORD(lParam) == HTCLIENT && SetControlCursor()) return TRUE;
            break;
        case WM_CLOSE:
            // Closing the main form ends the program: the window is destroyed and handle_ is
            // cleared, so the destructor does not destroy it twice. Any other form is only hidden
            // and can be shown again.
            if (Application().MainForm() == this) {
                Application().Terminate();
                DestroyWindow(handle_);
                handle_ = nullptr;
            } else {
                Hide();
            }
            return 0;
        default:
            break;
    }
    return DefWindowProcW(handle_, message, wParam, lParam);
}

void TForm::Paint() {
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(handle_, &paint);
    const RECT& area = paint.rcPaint;
    // Everything is drawn off screen first, so overlapping pictures and
    // labels never flicker.
    HDC buffer = CreateCompatibleDC(dc);
    // The bitmap covers only the update area; PaintArea shifts the origin so that client
    // coordinates land inside it.
    HBITMAP bitmap = CreateCompatibleBitmap(dc, area.right - area.left, area.bottom - area.top);
    HGDIOBJ previous = SelectObject(buffer, bitmap);
    PaintArea(buffer, area);
    BitBlt(dc, area.left, area.top, area.right - area.left, area.bottom - area.top, buffer, 0, 0, SRCCOPY);
    // Our bitmap is swapped back out before it is deleted, because a bitmap still selected into a
    // DC cannot be deleted.
    SelectObject(buffer, previous);
    DeleteObject(bitmap);
    DeleteDC(buffer);
    EndPaint(handle_, &paint);
}

void TForm::PaintArea(HDC dc, const RECT& area) {
    POINT previousOrigin;
    // Moving the origin by minus the area's top left maps client coordinates into the buffer. For
    // an area starting at (100,50), a control at (120,60) draws at (20,10).
    SetViewportOrgEx(dc, -area.left, -area.top, &previousOrigin);
    HBRUSH background = CreateSolidBrush(Color);
    FillRect(dc, &area, background);
    DeleteObject(background);
    for (const auto& control : controls_) {
        RECT bounds = control->BoundsRect();
        RECT overlap;
        // Controls that lie outside the update area are skipped; the rest draw in list order,
        // later ones over earlier ones.
        if (control->Visible() && IntersectRect(&overlap, &bounds, &area)) control->Paint(dc);
    }
    // The caller's DC gets its own origin back.
    SetViewportOrgEx(dc, previousOrigin.x, previousOrigin.y, nullptr);
}

bool TForm::ReflectToControl(HWND child, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (!child) return false;
    for (const auto& control : controls_) {
        // The first control that claims the child's message answers it, and no other control sees
        // it.
        if (control->ReflectedMessage(child, message, wParam, lParam, result)) return true;
    }
    return false;
}

void TForm::MouseMove(POINT point) {
    // Tracking is armed once per entry into the window. A failure leaves the flag false, so the
    // next move tries again.
    if (!trackingLeave_) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, handle_, 0};
        trackingLeave_ = TrackMouseEvent(&track) != FALSE;
    }
    TControl* under = ControlAt(point);
    // Moving onto another control, or off every control, first sends the old control its leave
    // event.
    if (under != hovered_) MouseLeft();
    hovered_ = under;
    // While a button is held, moves go to the pressed control even outside its bounds, so a drag
    // keeps its target.
    TControl* target = pressed_ ? pressed_ : under;
    if (target && target->OnMouseMove) target->OnMouseMove(point.x - target->Left(), point.y - target->Top());
    // The handler may have shown or hidden controls under the mouse: the
    // one on top now is the hovered one, and the next move away leaves it.
    TControl* onTop = ControlAt(point);
    if (onTop != hovered_) {
        MouseLeft();
        hovered_ = onTop;
    }
}

void TForm::MouseLeft() {
    TControl* left = hovered_;
    hovered_ = nullptr;
    // hovered_ is cleared before the handler runs, so a MouseLeft re-entered from inside the
    // handler sends nothing twice.
    if (left && left->OnMouseLeave) left->OnMouseLeave();
}

void TForm::MouseDown(TMouseButton button, POINT point) {
    TControl* target = ControlAt(point);
    // A press over no control does nothing and takes no capture.
    if (!target) return;
    // Capture keeps the moves and the release coming to the form even after the mouse leaves the
    // window.
    SetCapture(handle_);
    pressed_ = target;
    if (target->OnMouseDown) target->OnMouseDown(button, point.x - target->Left(), point.y - target->Top());
}

void TForm::MouseUp(TMouseButton button, POINT point) {
    TControl* target = pressed_;
    if (!target) return;
    pressed_ = nullptr;
    ReleaseCapture();
    // A click needs the release over the control that was pressed.
    if (button == TMouseButton::Left && Contains(*target, point) && target->OnClick) target->OnClick();
    // Every button's release reaches OnMouseUp, after any click, in the pressed control's
    // coordinates.
    if (target->OnMouseUp) target->OnMouseUp(button, point.x - target->Left(), point.y - target->Top());
}

bool TForm::SetControlCursor() {
    POINT point;
    GetCursorPos(&point);
    // WM_SETCURSOR's lParam holds a hit-test code and a message, not coordinates, so the point is
    // read from the cursor instead.
    ScreenToClient(handle_, &point);
    TControl* under = ControlAt(point);
    if (!under) return false;
    SetCursor(LoadCursorW(nullptr, under->Cursor));
    return true;
}

}  // namespace framework
