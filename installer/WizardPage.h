#pragma once

#include <cstdint>

namespace installer {

// The wizard's pages, in the one order they follow each other.
enum class WizardStep : uint8_t { Agree, ChooseFolder, Download, Install, Finished };

// What the main window's buttons and their captions run.
enum class ButtonAction : uint8_t { None, Cancel, Prepare, ChooseFolder, TryItNow, Install };

// A picture button of the borderless window's caption (minimise, close):
// its hovered picture shows while the mouse is over it, its pressed one
// while it is pressed.
struct CaptionButtonLook {
    bool Hovered = false;
    bool Pressed = false;
};

// Where the main window's wizard stands and what its buttons offer there.
// The window draws every control after it (TfrmZEMB::DrawPage) and decides
// what a click means by it, never by what a control shows.
struct WizardPage {
    WizardStep Step = WizardStep::Agree;
    // The agreement box is checked: "准备安装" and the main button work.
    bool Agreed = true;
    // The download worker knows the sizes: the fetched amount, speed,
    // remaining time and percentage show in place of the status line.
    bool FiguresShown = false;
    // Cancel ("取 消") can be asked for: from the download page until the
    // download fails or the install step begins.
    bool CancelOffered = false;
    // The install step has begun: the cancel caption is greyed for good.
    bool InstallBegun = false;
    // The action whose caption the hover picture (img12) carries while it
    // stands over a button; None while it is hidden.
    ButtonAction Hovered = ButtonAction::None;
    CaptionButtonLook Minimise;
    CaptionButtonLook Close;
    // The install step runs, its last stages included: the window cannot be
    // closed.
    bool Installing = false;
    // The cancel question is open; and the worker said meanwhile that every
    // package is in place, so the install step waits for the answer.
    bool CancelQuestionOpen = false;
    bool InstallAfterAnswer = false;

    // What the main button (img2) runs on this page: prepare, install or
    // try it now.
    ButtonAction MainButtonAction() const;
    // What a click on the hover picture runs, the first that applies of:
    // cancel while it is offered, prepare on the agree page, choose folder
    // over the folder button, try it now on the finished page, install
    // over the main button of the folder page.
    ButtonAction HoverPictureAction() const;
};

}  // namespace installer
