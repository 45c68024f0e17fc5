// The main window's side of the install step: it runs the install engine
// once every package is in the temp folder, shows the engine's stages and
// failures, and ends with the last two stages, each held on screen for a
// moment so that the bar is seen to fill, and the finished page.
#include "installer/UfrmZEMB.h"

#include "installer/DownloadProgress.h"
#include "installer/ProductShortcuts.h"
#include "installer/Texts.h"

#include <utility>

namespace installer {
namespace {

constexpr UINT kRecordedStageDelayMs = 300;
constexpr UINT kFinishedStageDelayMs = 800;
// How far the last two stages move the progress bar, in bytes of its
// maximum; the last stage fills it whatever is left.
constexpr int64_t kProgressOfRecorded = 1'000'000;
constexpr int64_t kProgressOfFinished = 2'000'000;

}  // namespace

void TfrmZEMB::InstallFiles() {
    // The close picture is out of reach, and WM_CLOSE refused, until the
    // step ends.
    page_.Installing = true;
    DrawPage();
    bool installed = false;
    try {
        installed = engine_.InstallFiles(InstallFolder(), UsersShortcutFolders());
    } catch (...) {
        EndInstallStep();
        throw;
    }
    if (!installed) {
        EndInstallStep();
        return;
    }
    ContinueInstallAfter(kRecordedStageDelayMs, &TfrmZEMB::ShowRecordedStage);
}

void TfrmZEMB::ShowFinishedPage() {
    page_.Step = WizardStep::Finished;
    page_.CancelOffered = false;
    DrawPage();
}

void TfrmZEMB::ShowRecordedStage() {
    ShowInstallStage(InstallStage::Recorded);
    AdvanceProgress(kProgressOfRecorded);
    ContinueInstallAfter(kFinishedStageDelayMs, &TfrmZEMB::FinishInstallStep);
}

void TfrmZEMB::FinishInstallStep() {
    AdvanceProgress(kProgressOfFinished);
    ShowInstallStage(InstallStage::Finished);
    ShowFinishedPage();
    engine_.RemoveTempFiles();
    if (!engine_.ShortcutFailures().empty()) {
        std::wstring lines;
        for (const ShortcutFailure& failure : engine_.ShortcutFailures()) {
            lines += texts::ShortcutLine(failure.LinkFile, failure.FolderNotMade.empty()
                                                               ? texts::ShortcutNotSaved(failure.SaveError)
                                                               : texts::FolderNotMade(failure.FolderNotMade));
        }
        ShowMessage(texts::ShortcutsNotMade(lines));
    }
    EndInstallStep();
}

void TfrmZEMB::ContinueInstallAfter(UINT milliseconds, InstallPart part) {
    // Without its window (or a timer to spare) the stage is not held on
    // screen: the step goes on at once.
    if (!Handle() || !SetTimer(Handle(), kHeldPartTimer, milliseconds, nullptr)) {
        RunInstallPart(part);
        return;
    }
    heldPart_ = part;
}

void TfrmZEMB::RunHeldPart() {
    KillTimer(Handle(), kHeldPartTimer);
    if (const InstallPart part = std::exchange(heldPart_, nullptr)) RunInstallPart(part);
}

void TfrmZEMB::RunInstallPart(InstallPart part) {
    try {
        (this->*part)();
    } catch (const std::exception&) {
        ShowInstallFailure(InstallFailure::Failed, {});
        EndInstallStep();
    } catch (...) {
        EndInstallStep();
        throw;
    }
}

void TfrmZEMB::EndInstallStep() {
    page_.Installing = false;
    DrawPage();
}

void TfrmZEMB::ShowInstallBegun() {
    page_.InstallBegun = true;
    WithdrawCancel();
}

void TfrmZEMB::ShowInstallStage(InstallStage stage) {
    SendMessageW(Handle(), kWmInstallProgress, 0, static_cast<int32_t>(stage));
}

void TfrmZEMB::AdvanceProgress(int64_t bytes) {
    pb1.SetPosition(pb1.Position() + ToProgressBar(bytes, settings_.ProgressMax));
}

bool TfrmZEMB::AskToRetryFileInUse(const std::wstring& file) {
    return services_.ShowMessageBox(texts::FileInUseQuestion(file), texts::kHintCaption,
                                    MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
}

void TfrmZEMB::ShowInstallFailure(InstallFailure failure, const std::wstring& file) {
    switch (failure) {
        case InstallFailure::DamagedDownload:
            ShowMessage(texts::kDamagedFileBefore + file + texts::kDamagedFileAfter);
            img6Click();
            return;
        case InstallFailure::DamagedPackage:
            ShowMessage(texts::kDamagedPackage);
            WithdrawCancel();
            return;
        case InstallFailure::DiskFull:
            ShowMessage(texts::kDiskFull);
            WithdrawCancel();
            return;
        case InstallFailure::DatabaseFailed:
            ShowMessage(texts::kDatabaseFailed);
            img6Click();
            return;
        case InstallFailure::FileStillInUse:
            ShowMessage(texts::InstallStoppedFileInUse(file));
            WithdrawCancel();
            return;
        case InstallFailure::Failed:
            // Nothing is offered any more: the finished page, if it was
            // shown, is taken back.
            if (page_.Step == WizardStep::Finished) page_.Step = WizardStep::Install;
            DrawPage();
            ShowMessage(texts::kInstallFailed);
            return;
    }
}

}  // namespace installer
