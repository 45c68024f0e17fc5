#pragma once

#include <cstdint>
#include <string>

namespace installer {

// The install step's stages, as the percentage message (kWmInstallProgress)
// carries them; the window shows each with a percentage and a remaining
// time of its own, and the last fills the progress bar.
enum class InstallStage : int32_t {
    Begun = 300,            // the downloaded sizes are right: unpacking begins
    Unpacked = 600,         // the packages are unpacked and copied
    IdentityWritten = 900,  // the product database holds the edition
    Recorded = 950,         // uninstall.log is written
    Finished = 1000,
};

// Why the install step stopped.
enum class InstallFailure {
    DamagedDownload,  // a downloaded package (the file named) is not of the size the server gave
    DamagedPackage,   // a package could not be unpacked
    DiskFull,         // the install folder's volume cannot hold a package
    DatabaseFailed,   // the product identity could not be written; what the installation made is gone again
    FileStillInUse,   // another program holds the file named, and the user gave up waiting for it
    Failed,           // anything else after the size check
};

// The main window as the install engine sees it: the engine shows its
// progress and failures, and asks the user, only through these calls. All
// of them come on the main thread, during InstallEngine::InstallFiles.
class InstallWindow {
public:
    // The downloaded sizes are right and the step begins: cancelling is no
    // longer offered, for good.
    virtual void ShowInstallBegun() = 0;
    virtual void ShowInstallStage(InstallStage stage) = 0;
    // Moves the progress bar on by `bytes` of its maximum (the download
    // total + 20,000,000 for the install step).
    virtual void AdvanceProgress(int64_t bytes) = 0;
    // Another program holds `file`, which the installation must replace:
    // true when the user wants it tried again.
    virtual bool AskToRetryFileInUse(const std::wstring& file) = 0;
    // The step has stopped; `file` is the file the failure names, or empty.
    virtual void ShowInstallFailure(InstallFailure failure, const std::wstring& file) = 0;

protected:
    ~InstallWindow() = default;
};

}  // namespace installer
