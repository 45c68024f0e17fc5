#pragma once

#include "framework/WinControl.h"

namespace framework {

// The common controls' progress bar, with a 32-bit range from 0 to Max.
class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TForm& owner);

    int Max() const { return max_; }
    int Position() const { return position_; }
    void SetMax(int max);
    // Clamped to 0..Max, as the bar itself does.
    void SetPosition(int position);

protected:
    void WindowCreated() override;

private:
    int max_ = 100;
    int position_ = 0;
};

}  // namespace framework
