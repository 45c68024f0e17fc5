/*
 * Keeps the range and position in fields, sends them to the control when its window exists, and
 * replays both in WindowCreated.
 */
#include "framework/ProgressBar.h"

#include <commctrl.h>

#include <algorithm>

namespace framework {

TProgressBar::TProgressBar(TForm& owner) : TWinControl(owner, PROGRESS_CLASSW, 0) {}

void TProgressBar::SetMax(int max) {
    max_ = std::max(max, 0);
    // A lower Max pulls the position down: position 80 with SetMax(50) becomes 50.
    position_ = std::min(position_, max_);
    if (Handle()) SendMessageW(Handle(), PBM_SETRANGE32, 0, max_);
}

void TProgressBar::SetPosition(int position) {
    position_ = std::clamp(position, 0, max_);
    if (Handle()) SendMessageW(Handle(), PBM_SETPOS, position_, 0);
}

void TProgressBar::WindowCreated() {
    SendMessageW(Handle(), PBM_SETRANGE32, 0, max_);
    SendMessageW(Handle(), PBM_SETPOS, position_, 0);
}

}  // namespace framework
