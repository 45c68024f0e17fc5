// The main window's side of the download: its progress display, the three
// progress messages and the worker's calls.
#include "installer/UfrmZEMB.h"

#include "installer/DownloadProgress.h"
#include "installer/ServerSettings.h"
#include "installer/TTestThread.h"

namespace installer {
namespace {

constexpr DWORD kWorkerStopLimitMs = 5000;

}  // namespace

TTestThread& TfrmZEMB::CreateDownloadThread() {
    auto* thread = new TTestThread(*this, Handle(), settings_, kDownloadServerUrl);
    thread->OnTerminate = [this] { DownloadThread = nullptr; };
    DownloadThread = thread;
    return *thread;
}

bool TfrmZEMB::CloseQuery() {
    // The step holds the window's files, folders and controls until it ends.
    if (page_.Installing) return false;
    // The worker calls this window until it ends: it ends first. One that
    // does not end in time (stuck in the network) ends with the process.
    if (DownloadThread && !DownloadThread->StopAndWait(kWorkerStopLimitMs)) ExitProcess(0);
    return true;
}

void TfrmZEMB::PauseDownload() {
    if (DownloadThread) DownloadThread->Pause();
}

void TfrmZEMB::ResumeDownload() {
    if (DownloadThread) DownloadThread->Resume();
}

bool TfrmZEMB::HandleDownloadMessage(UINT message, LPARAM lParam) {
    const auto value = static_cast<int32_t>(lParam);
    switch (message) {
        case kWmSetProgress:
            WMSetProgress(value);
            return true;
        case kWmShowSpeed:
            WMShowSpeed(value);
            return true;
        case kWmInstallProgress:
            WMInstallProgress(value);
            return true;
        default:
            return false;
    }
}

void TfrmZEMB::WMSetProgress(int32_t value) { pb1.SetPosition(value); }

void TfrmZEMB::WMShowSpeed(int32_t value) { lbl14.SetCaption(SpeedText(value)); }

void TfrmZEMB::WMInstallProgress(int32_t value) {
    const InstallProgressView view = ViewOfInstallProgress(value);
    lbl16.SetCaption(view.percentText);
    // The install step runs on this thread: its stages must show before it
    // goes on.
    if (view.repaintsAtOnce) UpdateWindow(Handle());
    if (view.remainingText) lbl15.SetCaption(*view.remainingText);
    if (view.fillsBar) {
        pb1.SetPosition(pb1.Max());
        pb1.Repaint();
    }
    if (view.showsInstallDisplay) ShowInstallDisplay();
}

void TfrmZEMB::ShowInstallDisplay() {
    page_.Step = WizardStep::Install;
    DrawPage();
}

void TfrmZEMB::ShowDownloadDisplay() {
    page_.FiguresShown = true;
    DrawPage();
}

void TfrmZEMB::SetPackageSizes(const PackageSizes& sizes, int64_t total) {
    settings_.FileSizes = sizes;
    settings_.TotalDownloadSize = total;
}

void TfrmZEMB::SetProgressMax(int64_t max) {
    settings_.ProgressMax = max;
    pb1.SetMax(ToProgressBar(max, max));
}

void TfrmZEMB::ShowTransferTexts(const std::wstring& sizeText, const std::wstring& remainingText) {
    lbl13.SetCaption(sizeText);
    lbl15.SetCaption(remainingText);
}

static_assert(kWmInstallProgress < kWmSetProgress && kWmSetProgress < kWmShowSpeed,
              "the progress messages are taken from the queue as one range");

void TfrmZEMB::HandlePendingProgress() {
    // Posted progress would otherwise be handled during the install step and
    // overwrite its stages (or pull the bar back).
    MSG message;
    while (PeekMessageW(&message, Handle(), kWmInstallProgress, kWmShowSpeed, PM_REMOVE)) {
        DispatchMessageW(&message);
    }
}

void TfrmZEMB::ShowDownloadFailure(const std::wstring& fileName, const std::wstring& errorText) {
    ShowMessage(L"[" + fileName + L"]" + errorText);
    WithdrawCancel();
}

}  // namespace installer
