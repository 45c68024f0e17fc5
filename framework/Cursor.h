#pragma once

#include <windows.h>

namespace framework {

// Shows a system cursor (such as IDC_WAIT) while it lives, then the cursor
// that was shown before.
class ScopedCursor {
public:
    explicit ScopedCursor(LPCWSTR cursor) : previous_(SetCursor(LoadCursorW(nullptr, cursor))) {}
    ScopedCursor(const ScopedCursor&) = delete;
    ScopedCursor& operator=(const ScopedCursor&) = delete;
    ~ScopedCursor() { SetCursor(previous_); }

private:
    HCURSOR previous_;
};

}  // namespace framework
