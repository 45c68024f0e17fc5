// The one place where the main window's look follows its page: which
// controls show, where the ones that move stand, and which can be pressed.
// Positions not set here stay as laid out (UfrmZEMB.Layout.cpp); drawn
// first when the window is made.
#include "installer/UfrmZEMB.h"

#include "installer/Palette.h"
#include "installer/Texts.h"

#include <initializer_list>

namespace installer {
namespace {

// Where the hover picture stands over the main button (where the cancel
// button stands too, from the download page on) and over the folder button.
constexpr int kMainButtonLeft = 504;
constexpr int kFolderButtonLeft = 367;
constexpr int kButtonTop = 345;
// The caption on a button picture, and the wider "准备安装" and "立即体验".
constexpr POINT kButtonCaption{545, 353};
constexpr POINT kWideButtonCaption{530, 354};
constexpr POINT kFolderButtonCaption{376, 353};

// The progress display's rows: sizes, speed and remaining time, then the
// status line and the percentage.
constexpr int kFiguresRowTop = 267;
constexpr int kStatusRowTop = 312;
// The remaining time ends this far from the right edge, its caption just
// before the cancel caption's place.
constexpr int kRemainingRightMargin = 36;
constexpr int kRemainingCaptionOverlap = 14;
constexpr int kInstallCaptionLeft = 286;
constexpr POINT kFinishedPicture{257, kFiguresRowTop};

using palette::kGreen;
using palette::kSilver;

void SetVisible(std::initializer_list<framework::TControl*> controls, bool visible) {
    for (framework::TControl* control : controls) control->SetVisible(visible);
}

void SetFontColor(framework::TLabel& label, COLORREF color) {
    if (label.Font().Color == color) return;
    framework::TFont font = label.Font();
    font.Color = color;
    label.SetFont(font);
}

}  // namespace

int TfrmZEMB::CentredLeft(int width) const { return img1.Width() / 2 - width / 2; }

void TfrmZEMB::DrawPage() {
    const WizardStep step = page_.Step;
    const bool agree = step == WizardStep::Agree;
    const bool chooseFolder = step == WizardStep::ChooseFolder;
    const bool download = step == WizardStep::Download;
    const bool install = step == WizardStep::Install;
    const bool finished = step == WizardStep::Finished;
    // The download display, and the install display that takes its place.
    const bool progress = download || install;
    const bool figures = page_.FiguresShown;

    SetVisible({&lbl1, &lbl2, &chk1}, agree);
    SetVisible({&edt1, &img3, &lbl4, &lbl5}, chooseFolder);
    img2.SetVisible(agree || chooseFolder || finished);
    lbl2.SetEnabled(page_.Agreed);
    img2.SetEnabled(page_.Agreed);

    // Cancel takes the main button's place while the download runs. Its
    // picture takes no clicks once the download is complete, its caption
    // none once cancelling is no longer offered; the caption turns silver
    // for good with the install step.
    if (progress) {
        img4.MoveTo(kMainButtonLeft, kButtonTop);
        lbl6.MoveTo(kButtonCaption.x, kButtonCaption.y);
    }
    SetVisible({&img4, &lbl6}, progress);
    img4.SetEnabled(page_.CancelOffered && download);
    lbl6.SetEnabled(page_.CancelOffered);
    SetFontColor(lbl6, page_.InstallBegun ? kSilver : kGreen);

    SetVisible({&lbl7, &lbl8}, download);
    lbl9.SetVisible(progress);
    SetVisible({&lbl10, &lbl13, &lbl14}, download && figures);
    SetVisible({&lbl15, &lbl16}, progress && figures);
    if (figures) {
        // Placed after their first texts, so that they stay put as the
        // times change.
        lbl15.SetLeft(img1.Width() - lbl15.TextWidth(texts::kInitialRemaining) - kRemainingRightMargin);
        lbl9.SetLeft(lbl5.Left() - lbl9.Width() + kRemainingCaptionOverlap);
    }
    if (install) lbl11.SetLeft(kInstallCaptionLeft);
    lbl11.SetVisible(install);

    // The status line: the loading text until the download shows its
    // figures, and on the install display the installing text, which keeps
    // the place the loading text had.
    const bool loading = download && !figures;
    if (loading || install) {
        lbl19.SetCaption(install ? texts::kInstallingFiles : texts::kLoadingResources);
        lbl19.MoveTo(CentredLeft(lbl19.TextWidth(texts::kLoadingResources)), install ? kFiguresRowTop : kStatusRowTop);
    }
    lbl19.SetVisible(loading || install);

    if (progress) pb1.SetLeft(CentredLeft(pb1.Width()));
    pb1.SetVisible(progress);
    pb1.SetDoubleBuffered(progress);

    if (finished) {
        img7.MoveTo(kFinishedPicture.x, kFinishedPicture.y);
        lbl12.MoveTo(kWideButtonCaption.x, kWideButtonCaption.y);
    }
    SetVisible({&img7, &lbl12}, finished);

    // The hover picture over the button under the mouse, with the caption
    // of that button's action.
    const ButtonAction hovered = page_.Hovered;
    if (hovered != ButtonAction::None) {
        img12.MoveTo(hovered == ButtonAction::ChooseFolder ? kFolderButtonLeft : kMainButtonLeft, kButtonTop);
    }
    img12.SetVisible(hovered != ButtonAction::None);
    const struct {
        ButtonAction action;
        framework::TLabel& caption;
        POINT at;
    } hoverCaptions[] = {
        {ButtonAction::ChooseFolder, lbl17, kFolderButtonCaption}, {ButtonAction::Cancel, lbl18, kButtonCaption},
        {ButtonAction::Prepare, lbl20, kWideButtonCaption},        {ButtonAction::Install, lbl21, kButtonCaption},
        {ButtonAction::TryItNow, lbl22, kWideButtonCaption},
    };
    for (const auto& hover : hoverCaptions) {
        if (hover.action == hovered) hover.caption.MoveTo(hover.at.x, hover.at.y);
        hover.caption.SetVisible(hover.action == hovered);
    }

    // Minimise and close: the plain picture gives way to the hovered one,
    // the pressed one lies over both. Close is out of reach during the
    // install step.
    img5.SetVisible(!page_.Minimise.Hovered);
    img8.SetVisible(page_.Minimise.Hovered);
    img11.SetVisible(page_.Minimise.Pressed);
    img6.SetVisible(!page_.Close.Hovered);
    img9.SetVisible(page_.Close.Hovered);
    img10.SetVisible(page_.Close.Pressed);
    for (framework::TImage* close : {&img6, &img9, &img10}) close->SetEnabled(!page_.Installing);
}

}  // namespace installer
