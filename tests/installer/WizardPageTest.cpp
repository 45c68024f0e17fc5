// What the main window's buttons offer on each page.
#include "installer/WizardPage.h"

#include <gtest/gtest.h>

namespace installer {
namespace {

// The main button's action depends on the step alone here; the download and install steps offer
// none.
TEST(WizardPageTest, TheMainButtonPreparesInstallsOrStartsTheProduct) {
    const struct {
        WizardStep step;
        ButtonAction action;
    } rows[] = {
        {WizardStep::Agree, ButtonAction::Prepare},  {WizardStep::ChooseFolder, ButtonAction::Install},
        {WizardStep::Download, ButtonAction::None},  {WizardStep::Install, ButtonAction::None},
        {WizardStep::Finished, ButtonAction::TryItNow},
    };
    for (const auto& row : rows) {
        // The step is traced as its integer value.
        SCOPED_TRACE(static_cast<int>(row.step));
        // A fresh page per row, so no field set by one row reaches the next.
        WizardPage page;
        page.Step = row.step;
        EXPECT_EQ(page.MainButtonAction(), row.action);
    }
}

// HoverPictureAction weighs Hovered against Step and CancelOffered: a hovered Cancel runs Cancel
// only on the download step while cancel is offered, runs nothing while installing, and on the
// finished step gives that page's main action, TryItNow.
TEST(WizardPageTest, TheHoverPictureRunsTheFirstActionOnOffer) {
    const struct {
        const char* name;
        WizardStep step;
        bool cancelOffered;
        ButtonAction hovered;
        ButtonAction action;
    } rows[] = {
        {"agree page", WizardStep::Agree, false, ButtonAction::Prepare, ButtonAction::Prepare},
        {"folder button", WizardStep::ChooseFolder, false, ButtonAction::ChooseFolder, ButtonAction::ChooseFolder},
        {"main button on the folder page", WizardStep::ChooseFolder, false, ButtonAction::Install,
         ButtonAction::Install},
        {"cancel while downloading", WizardStep::Download, true, ButtonAction::Cancel, ButtonAction::Cancel},
        {"cancel withdrawn", WizardStep::Download, false, ButtonAction::Cancel, ButtonAction::None},
        {"installing", WizardStep::Install, false, ButtonAction::Cancel, ButtonAction::None},
        // The picture stayed over the cancel button's place while the
        // install step ended: the finished page's action is on offer there.
        {"finished page", WizardStep::Finished, false, ButtonAction::Cancel, ButtonAction::TryItNow},
        {"nothing hovered", WizardStep::ChooseFolder, false, ButtonAction::None, ButtonAction::None},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        WizardPage page;
        page.Step = row.step;
        page.CancelOffered = row.cancelOffered;
        page.Hovered = row.hovered;
        EXPECT_EQ(page.HoverPictureAction(), row.action);
    }
}

}  // namespace
}  // namespace installer
