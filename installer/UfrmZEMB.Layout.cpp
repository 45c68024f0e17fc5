// The main window's controls as laid out at creation: positions, sizes,
// pictures, captions and fonts (which are shown follows the page:
// UfrmZEMB.Page.cpp); and the handlers bound to their events.
#include "installer/UfrmZEMB.h"

#include "framework/Resources.h"
#include "installer/Palette.h"
#include "installer/Texts.h"
#include "resources/ResourceIds.h"

namespace installer {
namespace {

using palette::kBlue;
using palette::kGreen;
using palette::kWhite;

// Only the top-left corner is chosen here; width and height go in as zero, and the picture comes
// from the bitmap resource with the given id.
void PlaceImage(framework::TImage& image, int left, int top, int pictureId) {
    image.SetBounds(left, top, 0, 0);
    image.SetPicture(framework::LoadBitmapResource(pictureId));
}

void PlaceLabel(framework::TLabel& label, int left, int top, const wchar_t* caption) {
    label.Transparent = true;
    label.SetBounds(left, top, 0, 0);
    label.SetCaption(caption);
}

// Keeps the label's font face but sets colour, weight and height; the default height of 0 replaces
// the label's own, so only lbl2 and lbl20 pass 16.
void SetFont(framework::TLabel& label, COLORREF color, bool bold, int height = 0) {
    framework::TFont font = label.Font();
    font.Color = color;
    font.Bold = bold;
    font.Height = height;
    label.SetFont(font);
}

}  // namespace

// Sets starting places, pictures, captions and fonts but no visibility, which DrawPage decides.
// DrawPage centres pb1 and lbl19 on img1's width, so img1's bounds must be set before a page is
// drawn.
void TfrmZEMB::LayOutControls() {
    img1.Stretch = true;
    img1.SetBounds(0, 0, ClientWidth, ClientHeight);
    img1.SetPicture(framework::LoadBitmapResource(IDB_BACKGROUND));

    PlaceLabel(lbl1, 117, 354, texts::kLicenceLink);
    framework::TFont linkFont = lbl1.Font();
    linkFont.Color = kBlue;
    linkFont.Underline = true;
    lbl1.SetFont(linkFont);
    // lbl1 looks like a link (blue, underlined, hand cursor); its click opens the agreement
    // window.
    lbl1.Cursor = IDC_HAND;

    // The main button's picture at (504, 345), the place DrawPage later gives the cancel picture
    // img4 and the hover picture img12.
    PlaceImage(img2, 504, 345, IDB_BUTTON);
    PlaceLabel(lbl2, 530, 354, texts::kPrepare);
    SetFont(lbl2, kWhite, true, 16);
    lbl3.Transparent = true;
    lbl3.SetBounds(248, 232, 0, 0);
    PlaceImage(img3, 367, 345, IDB_BUTTON_LIGHT);
    PlaceLabel(lbl4, 376, 353, texts::kChooseFolder);
    SetFont(lbl4, kGreen, true);
    PlaceLabel(lbl5, 545, 353, texts::kInstall);
    SetFont(lbl5, kWhite, true);
    // img4 and lbl6 start here, but DrawPage moves them onto the main button whenever the progress
    // display shows.
    PlaceImage(img4, 511, 288, IDB_BUTTON_LIGHT);
    PlaceLabel(lbl6, 547, 295, texts::kCancel);
    SetFont(lbl6, kGreen, true);

    PlaceLabel(lbl7, 35, 267, texts::kFileSizeCaption);
    PlaceLabel(lbl8, 286, 267, texts::kSpeedCaption);
    PlaceLabel(lbl9, 488, 267, texts::kRemainingCaption);
    PlaceLabel(lbl10, 286, 312, texts::kDownloading);
    PlaceLabel(lbl11, 165, 312, texts::kInstallProgressCaption);
    PlaceLabel(lbl12, 544, 208, texts::kTryItNow);
    SetFont(lbl12, kWhite, true);
    PlaceImage(img5, 571, 0, IDB_MINIMISE);
    PlaceImage(img6, 596, 0, IDB_CLOSE);
    PlaceLabel(lbl13, 90, 267, L"");
    PlaceImage(img7, 456, 142, IDB_FINISHED);
    PlaceLabel(lbl14, 343, 267, texts::kInitialSpeed);
    PlaceLabel(lbl15, 549, 267, texts::kInitialRemaining);
    PlaceLabel(lbl16, 343, 312, L"");

    // Hovered and pressed pictures lie on the plain ones' spots; img11 stands at 570, one pixel
    // left of img5 and img8.
    PlaceImage(img8, 571, 0, IDB_MINIMISE_HOVER);
    PlaceImage(img11, 570, 0, IDB_MINIMISE_PRESSED);
    PlaceImage(img9, 596, 0, IDB_CLOSE_HOVER);
    PlaceImage(img10, 596, 0, IDB_CLOSE_PRESSED);
    PlaceImage(img12, 232, 24, IDB_BUTTON_HOVER);

    // Each hover caption wears its button's caption font, in white.
    PlaceLabel(lbl17, 240, 32, texts::kChooseFolder);
    SetFont(lbl17, kWhite, true);
    // These starting places are overwritten: DrawPage moves the caption of the hovered action onto
    // its button, for example lbl17 to (376, 353) over the folder button.
    PlaceLabel(lbl18, 408, 16, texts::kCancel);
    SetFont(lbl18, kWhite, true);
    PlaceLabel(lbl20, 504, 40, texts::kPrepare);
    SetFont(lbl20, kWhite, true, 16);
    PlaceLabel(lbl21, 592, 40, texts::kInstall);
    SetFont(lbl21, kWhite, true);
    PlaceLabel(lbl22, 520, 72, texts::kTryItNow);
    SetFont(lbl22, kWhite, true);

    // lbl19 gets only a place; DrawPage sets its caption and moves it.
    lbl19.SetBounds(440, 168, 0, 0);

    chk1.SetBounds(16, 352, 100, 17);
    chk1.SetText(texts::kAgree);
    chk1.SetParentBackground(true);
    // The box starts ticked; chk1Click copies its state into page_.Agreed, which enables the
    // prepare caption and picture.
    chk1.SetChecked(true);
    pb1.SetBounds(8, 286, 616, 25);
    edt1.SetBounds(8, 350, 329, 21);
    edt1.SetText(texts::kDefaultInstallFolder);
}

void TfrmZEMB::BindHandlers() {
    chk1.OnClick = [this] { chk1Click(); };
    lbl1.OnClick = [this] { lbl1Click(); };
    lbl2.OnClick = [this] { lbl2Click(); };
    lbl4.OnClick = [this] { lbl4Click(); };
    lbl5.OnClick = [this] { lbl5Click(); };
    lbl6.OnClick = [this] { lbl6Click(); };
    lbl12.OnClick = [this] { lbl12Click(); };
    img2.OnClick = [this] { img2Click(); };
    img3.OnClick = [this] { img3Click(); };
    img4.OnClick = [this] { img4Click(); };
    // All three minimise pictures, and below all three close pictures, do the same thing, since
    // whichever is showing lies on top at that spot.
    for (framework::TImage* minimise : {&img5, &img8, &img11}) minimise->OnClick = [this] { img5Click(); };
    for (framework::TImage* close : {&img6, &img9, &img10}) close->OnClick = [this] { img6Click(); };
    img1.OnMouseDown = [this](framework::TMouseButton, int, int) { img1MouseDown(); };
    img2.OnMouseMove = [this](int, int) { img2MouseMove(); };
    img3.OnMouseMove = [this](int, int) { img3MouseMove(); };
    img4.OnMouseMove = [this](int, int) { img4MouseMove(); };
    img12.OnMouseLeave = [this] { img12MouseLeave(); };
    img12.OnClick = [this] { img12Click(); };
    lbl17.OnClick = [this] { lbl17Click(); };
    lbl18.OnClick = [this] { lbl18Click(); };
    lbl20.OnClick = [this] { lbl20Click(); };
    lbl21.OnClick = [this] { lbl21Click(); };
    lbl22.OnClick = [this] { lbl22Click(); };
    // The plain minimise and close pictures give way to their hovered ones,
    // which take the mouse's leaving and pressing from then on.
    img5.OnMouseMove = [this](int, int) { img8MouseMove(); };
    img8.OnMouseLeave = [this] { img8MouseLeave(); };
    // Pressing and releasing land on img8, the picture under the mouse, but set the pressed state
    // that shows img11; release clears hover too, so img5 returns until the mouse moves again.
    img8.OnMouseDown = [this](framework::TMouseButton, int, int) { img11MouseDown(); };
    img8.OnMouseUp = [this](framework::TMouseButton, int, int) { img11MouseUp(); };
    img6.OnMouseMove = [this](int, int) { img9MouseMove(); };
    img9.OnMouseLeave = [this] { img9MouseLeave(); };
    img9.OnMouseDown = [this](framework::TMouseButton, int, int) { img10MouseDown(); };
    img9.OnMouseUp = [this](framework::TMouseButton, int, int) { img10MouseUp(); };
}

}  // namespace installer
