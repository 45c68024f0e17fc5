/*
 * Builds the standard controls on system window classes with their styles. The check box mirrors
 * its state in checked_, and both button kinds pass BN_CLICKED to OnClick.
 */
#include "framework/StdCtrls.h"

namespace framework {

TCheckBox::TCheckBox(TForm& owner) : TWinControl(owner, L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP) {}

bool TCheckBox::Checked() const { return checked_; }

void TCheckBox::SetChecked(bool checked) {
    // An unchanged value neither messages the control nor runs OnClick.
    if (checked == checked_) return;
    checked_ = checked;
    if (Handle()) SendMessageW(Handle(), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    if (OnClick) OnClick();
}

// Replays the state set before the window existed.
void TCheckBox::WindowCreated() { SendMessageW(Handle(), BM_SETCHECK, checked_ ? BST_CHECKED : BST_UNCHECKED, 0); }

void TCheckBox::Notified(WORD code) {
    if (code != BN_CLICKED) return;
    // BS_AUTOCHECKBOX toggles itself, so the new state is read back from the control.
    checked_ = SendMessageW(Handle(), BM_GETCHECK, 0, 0) == BST_CHECKED;
    if (OnClick) OnClick();
}

TEdit::TEdit(TForm& owner)
    : TWinControl(owner, L"EDIT", ES_AUTOHSCROLL | WS_TABSTOP, WS_EX_CLIENTEDGE) {}

TMemo::TMemo(TForm& owner)
    : TWinControl(owner, L"EDIT", ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_VSCROLL | WS_TABSTOP,
                  WS_EX_CLIENTEDGE) {
    SetColor(GetSysColor(COLOR_WINDOW));
}

TButton::TButton(TForm& owner) : TWinControl(owner, L"BUTTON", BS_PUSHBUTTON | WS_TABSTOP) {}

void TButton::Notified(WORD code) {
    if (code == BN_CLICKED && OnClick) OnClick();
}

}  // namespace framework
