/*
 * Works out what the wizard's buttons run from the page state alone.
 */
#include "installer/WizardPage.h"

namespace installer {

ButtonAction WizardPage::MainButtonAction() const {
    switch (Step) {
        case WizardStep::Agree: return ButtonAction::Prepare;
        case WizardStep::ChooseFolder: return ButtonAction::Install;
        case WizardStep::Finished: return ButtonAction::TryItNow;
        default: return ButtonAction::None;
    }
}

// The checks run in priority order. For example, on the agree page with cancel not offered, the
// picture runs Prepare whatever button it stands over.
ButtonAction WizardPage::HoverPictureAction() const {
    if (CancelOffered) return ButtonAction::Cancel;
    if (Step == WizardStep::Agree) return ButtonAction::Prepare;
    if (Hovered == ButtonAction::ChooseFolder) return ButtonAction::ChooseFolder;
    if (Step == WizardStep::Finished) return ButtonAction::TryItNow;
    if (Hovered == ButtonAction::Install) return ButtonAction::Install;
    return ButtonAction::None;
}

}  // namespace installer
