/*
 * Shows the licence agreement in its own tool window: the constructor creates a memo, a footer
 * picture and a button, fills the memo from a UTF-8 resource after turning each LF into CR LF, and
 * binds the button to closing the window.
 */
#include "installer/UfrmUseXY.h"

#include "framework/CodePage.h"
#include "framework/Resources.h"
#include "installer/Texts.h"
#include "resources/ResourceIds.h"

namespace installer {
namespace {

// The agreement is stored with LF line ends; an edit control breaks lines
// only at CR LF.
std::wstring AgreementText() {
    const std::wstring stored = framework::Utf8ToWide(framework::RawResource(IDR_AGREEMENT));
    std::wstring text;
    // Room for one added CR per 16 characters is reserved up front; more line ends than that
    // simply grow the string.
    text.reserve(stored.size() + stored.size() / 16);
    for (wchar_t c : stored) {
        if (c == L'\n') text += L'\r';
        text += c;
    }
    return text;
}

}  // namespace

TfrmUseXY::TfrmUseXY()
    : mmo1(CreateControl<framework::TMemo>()),
      img1(CreateControl<framework::TImage>()),
      btn1(CreateControl<framework::TButton>()) {
    Caption = texts::kAgreementCaption;
    ClientWidth = 446;
    ClientHeight = 486;
    BorderStyle = framework::TBorderStyle::ToolWindow;

    mmo1.SetBounds(0, 0, ClientWidth, 449);
    mmo1.SetText(AgreementText());
    img1.SetLeft(0);
    img1.SetTop(448);
    img1.SetPicture(framework::LoadBitmapResource(IDB_AGREEMENT_FOOTER));
    btn1.SetBounds(344, 456, 75, 25);
    btn1.SetText(texts::kOk);
    btn1.OnClick = [this] { btn1Click(); };
}

void TfrmUseXY::btn1Click() { Close(); }

}  // namespace installer
