#pragma once

#include "framework/WinControl.h"

#include <functional>
#include <string>

namespace framework {

// The standard child controls: windows of the system's own classes that
// keep their state while the form's window does not exist yet.

// A check box; OnClick runs after each change of Checked, by the user or by
// SetChecked.
class TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TForm& owner);

    bool Checked() const;
    void SetChecked(bool checked);

protected:
    void WindowCreated() override;
    void Notified(WORD code) override;

private:
    bool checked_ = false;
};

// A one-line edit box; Text() is what the user typed.
class TEdit : public TWinControl {
public:
    explicit TEdit(TForm& owner);
};

// A multi-line, read-only text box with a vertical scroll bar. Lines in the
// text are separated by "\r\n".
class TMemo : public TWinControl {
public:
    explicit TMemo(TForm& owner);
};

// A push button; OnClick runs when it is pressed.
class TButton : public TWinControl {
public:
    explicit TButton(TForm& owner);

protected:
    void Notified(WORD code) override;
};

}  // namespace framework
