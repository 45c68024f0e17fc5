/*
 * Runs the download worker in a test harness. ServeEdition puts an edition's package files on the
 * test servers, and WorkerRun gives a TTestThread the settings, a RecordingWindow and a
 * message-only window. Start runs the worker. Finish waits for it, deletes it and moves the
 * messages it posted into posts, so tests read posts and the window's records only after Finish.
 * If Finish is never called, the destructor still waits for a started worker.
 */
#include "tests/installer/WorkerHarness.h"

#include "framework/CodePage.h"
#include "installer/DownloadedPackage.h"
#include "tests/support/TestServers.h"

#include <stdexcept>

namespace installer::testing {
namespace {

constexpr wchar_t kMessageWindowClass[] = L"AldenforTestMessages";
constexpr char kNoServer[] = "http://server";

HWND CreateMessageWindow() {
    // The class is registered once per process by this static initializer. A failed registration
    // is kept as 0, so every later call throws.
    static const ATOM registered = [] {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kMessageWindowClass;
        return RegisterClassExW(&windowClass);
    }();
    if (!registered) throw std::runtime_error("cannot register the message window class");
    // HWND_MESSAGE makes a window that only takes posted messages. It belongs to the creating
    // thread, and Finish drains that thread's queue.
    HWND window = CreateWindowExW(0, kMessageWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!window) throw std::runtime_error("cannot create the message window");
    return window;
}

}  // namespace

Edition FullEdition() { return {L"Aldenfor冲刺班", "BRELTCCB_Word2007Flash"}; }
Edition BasicEdition() { return {L"Aldenfor保过班", "BRELT_XP"}; }

PackageUrls EditionPaths(const Edition& edition) {
    PackageUrls paths = BuildPackageUrls(kNoServer, framework::WideToCp936(edition.appName), edition.appEName);
    for (std::string& path : paths) {
        if (!path.empty()) path.erase(0, sizeof(kNoServer) - 1);
    }
    return paths;
}

std::vector<std::string> ServeEdition(const Edition& edition, const std::array<int64_t, kPackageFileCount>& sizes,
                                      uint32_t seed) {
    const PackageUrls paths = EditionPaths(edition);
    std::vector<std::string> contents(kPackageFileCount);
    for (size_t slot = 0; slot < kPackageFileCount; ++slot) {
        if (paths[slot].empty() || sizes[slot] < 0) continue;
        // seed + slot gives each file different bytes. A skipped slot keeps empty contents.
        contents[slot] = testing_support::PackageBytes(static_cast<size_t>(sizes[slot]), seed + slot);
        testing_support::ServeFile(paths[slot], contents[slot]);
    }
    return contents;
}

void KeepServerValidator(const std::wstring& tempDir, const Edition& edition, PackageFile file) {
    DownloadedPackage(tempDir, file).KeepValidator(testing_support::ServerValidator(EditionPaths(edition)[file]));
}

WorkerRun::WorkerRun(const std::string& serverUrl, const std::wstring& tempDir, const Edition& edition,
                     const DownloadLimits& limits)
    : messageWindow_(CreateMessageWindow()) {
    settings.TempDir = tempDir;
    settings.AppInfoValues[AppName] = framework::WideToCp936(edition.appName);
    settings.AppInfoValues[AppEName] = edition.appEName;
    thread_ = new TTestThread(window, messageWindow_, settings, serverUrl, limits);
    // The harness owns and deletes the thread. The callbacks capture this, so the thread must end
    // before the WorkerRun does.
    thread_->FreeOnTerminate = false;
    thread_->OnDownloaded = [this](TTestThread&) { downloaded = true; };
    thread_->OnDownloadFailed = [this](TTestThread&) { downloadFailed = true; };
}

WorkerRun::~WorkerRun() {
    if (thread_) {
        if (started_) {
            // Resume comes before WaitFor so that a worker the test paused can run to its end.
            thread_->Resume();
            thread_->WaitFor();
        }
        delete thread_;
    }
    DestroyWindow(messageWindow_);
}

void WorkerRun::Start() {
    started_ = true;
    thread_->Start();
}

void WorkerRun::Finish() {
    Start();
    thread_->WaitFor();
    delete thread_;
    // Nulled so the destructor neither waits nor deletes a second time.
    thread_ = nullptr;
    MSG message;
    while (PeekMessageW(&message, messageWindow_, 0, 0, PM_REMOVE)) {
        // Only the message id and lParam, cut to 32 bits, are kept.
        posts.emplace_back(message.message, static_cast<int32_t>(message.lParam));
    }
}

}  // namespace installer::testing
