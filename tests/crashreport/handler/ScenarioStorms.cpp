// The scenarios of a report under pressure: other threads held while they
// loop in the heap or hold its lock, the heap used up, a background send
// beside another thread's exception, a crash dialog left open longer than
// the handler may work, the send-progress dialog during a slow send, and a
// frozen, minimised main window. Each ends as a program would after its
// fault; check_handler_storms.py reads the log, events.txt and what the
// upload recorder received.
#include "crashreport/capture/ECaptureRuntime.h"
#include "crashreport/capture/EDispatcher.h"
#include "crashreport/capture/EEvents.h"
#include "crashreport/dialogs/EMSDialog.h"
#include "crashreport/dialogs/ESendProgressDialog.h"
#include "crashreport/handler/ECentralHandler.h"
#include "framework/CodePage.h"
#include "tests/crashreport/handler/ScenarioKit.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace scenario {
namespace {

using Values = crashreport::TRavelinOptionValues;

__attribute__((noinline)) int ReadNull() {
    volatile int* volatile nothing = nullptr;
    return *nothing;
}

DWORD WINAPI LoopOnMalloc(void*) {
    for (unsigned size = 16;; size = size * 7 % 4093 + 16) {
        void* block = std::malloc(size);
        std::free(block);
    }
}

DWORD WINAPI LoopOnHeapLock(void*) {
    HANDLE heap = GetProcessHeap();
    for (;;) {
        HeapLock(heap);
        // Held for most of the loop.
        for (int i = 0; i < 1000; ++i) asm volatile("");
        HeapUnlock(heap);
    }
}

void HoldOtherThreads(crashreport::TRavelinModuleOptions& options) {
    options.Set(&Values::HandlingOptions, crashreport::WithOption(options.values().HandlingOptions,
                                                                  crashreport::handling_options::kHoldOtherThreads));
}

// Other threads busy in the heap when the main thread faults: two looping
// on malloc and free, or one holding the process heap's lock most of the
// time.
void HeldWhileInTheHeap(LPTHREAD_START_ROUTINE loop, int threads) {
    for (int i = 0; i < threads; ++i) CreateThread(nullptr, 0, loop, nullptr, 0, nullptr);
    Sleep(50);
    ReadNull();
}

void HoldMalloc() { HeldWhileInTheHeap(LoopOnMalloc, 2); }
void HoldHeapLock() { HeldWhileInTheHeap(LoopOnHeapLock, 1); }

// The heap used up, down to blocks of 4 KiB, then a fault on the main
// thread.
void HeapExhausted() {
    size_t kept = 0;
    for (size_t size : {size_t{16} << 20, size_t{1} << 20, size_t{64} << 10, size_t{4} << 10}) {
        while (std::malloc(size)) kept += size;
    }
    Append("exhausted after " + std::to_string(kept >> 20) + " MiB");
    ReadNull();
}

// No send-progress dialog: this scenario shows no window.
void SendInBackground(crashreport::TRavelinModuleOptions& options) {
    SendToUpload(options);
    using namespace crashreport::send_options;
    const uint16_t background = crashreport::WithOption(options.values().SendOptions, kSendInBackground);
    options.Set(&Values::SendOptions, crashreport::WithOption(background, kShowSendDialog, false));
}

DWORD WINAPI FaultOnAWorker(void*) {
    ReadNull();
    return 0;
}

// The events of a send in the background still have their exception
// object, long after the code that raised it went on: "send object=" and
// its message, or "none" for an object its raising code kept to itself.
void RecordSendObjects() {
    auto events = std::make_shared<crashreport::TRavelinEventHandlers>();
    events->ExceptionActionNotify = [](const crashreport::TRavelinExceptionRecord& record, uint32_t action, bool&) {
        if (action != 6) return;  // the web send begins
        const auto* object = static_cast<const std::exception*>(record.ExceptionObject);
        Append(std::string("send object=") + (object ? object->what() : "none"));
    };
    crashreport::RegisterEventHandlers(events);
}

// A report sent in the background to a peer that answers slowly, another
// thread's fault meanwhile, then the main thread's: three reports, three
// uploads, and the end of the program waits for the sends.
void BackgroundSend() {
    RecordSendObjects();
    Dispatch(std::runtime_error("sent in the background"), reinterpret_cast<const void*>(&BackgroundSend));
    Append("first dispatched " + Microseconds());
    HANDLE worker = CreateThread(nullptr, 0, FaultOnAWorker, nullptr, 0, nullptr);
    WaitForSingleObject(worker, 60000);
    Append("worker reported " + Microseconds());
    ReadNull();
}

struct TWindowSearch {
    const wchar_t* Caption;
    HWND Found;
};

BOOL CALLBACK MatchOwnWindow(HWND window, LPARAM parameter) {
    auto& search = *reinterpret_cast<TWindowSearch*>(parameter);
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    wchar_t text[64] = L"";
    GetWindowTextW(window, text, 64);
    if (process != GetCurrentProcessId() || !IsWindowVisible(window) || wcscmp(text, search.Caption) != 0) return TRUE;
    search.Found = window;
    return FALSE;
}

// A visible top-level window of this process by its caption.
HWND FindOwnWindow(const wchar_t* caption) {
    TWindowSearch search{caption, nullptr};
    EnumWindows(MatchOwnWindow, reinterpret_cast<LPARAM>(&search));
    return search.Found;
}

// The person comes back long after the dialog appeared, and sends.
DWORD WINAPI AnswerLate(void*) {
    HWND dialog = nullptr;
    for (int i = 0; i < 3000 && !(dialog = FindOwnWindow(L"Error occurred")); ++i) Sleep(10);
    Append("dialog shown " + Microseconds());
    Sleep(6000);
    Append("dialog answered " + Microseconds());
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(crashreport::msSend, BN_CLICKED), 0);
    return 0;
}

void DialogLeftOpen(crashreport::TRavelinModuleOptions& options) {
    SendToUpload(options);
    options.Set(&Values::ExceptionDialogType, static_cast<uint8_t>(crashreport::TExceptionDialogType::MessageStyle));
}

// The real crash dialog (the scenario program's services for it), which
// stays open three times as long as the handler may work on the report; a
// main-thread fault.
void LongDialog() {
    crashreport::CaptureRuntime()->SetHandlingTimeout(2000);
    CreateThread(nullptr, 0, AnswerLate, nullptr, 0, nullptr);
    ReadNull();
}

HWND scenarioWindow = nullptr;

LRESULT CALLBACK ServedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP) Append("main window served " + Microseconds());
    return DefWindowProcW(window, message, wParam, lParam);
}

std::string ControlText(HWND dialog, int id) {
    wchar_t text[256] = L"";
    GetWindowTextW(GetDlgItem(dialog, id), text, 256);
    return framework::WideToUtf8(text);
}

// Writes each state of the send-progress dialog while it is open, and has
// the main window served meanwhile.
DWORD WINAPI WatchSendProgress(void*) {
    HWND dialog = nullptr;
    for (int i = 0; i < 6000 && !(dialog = crashreport::SendProgressWindow()); ++i) Sleep(5);
    Append(dialog ? "progress dialog shown" : "no progress dialog");
    PostMessageW(scenarioWindow, WM_APP, 0, 0);
    std::string last;
    while (crashreport::SendProgressWindow() == dialog && IsWindow(dialog)) {
        const int bar = static_cast<int>(SendDlgItemMessageW(dialog, 101, 0x0408 /* PBM_GETPOS */, 0, 0));
        const std::string state = ControlText(dialog, 100) + "|" + std::to_string(bar);
        if (state != last) Append("progress " + (last = state));
        Sleep(5);
    }
    return 0;
}

void SendProgressOptions(crashreport::TRavelinModuleOptions& options) {
    SendToUpload(options);
    options.Set(&Values::SendOptions,
                crashreport::WithOption(options.values().SendOptions, crashreport::send_options::kShowSendDialog));
}

// A report sent from the main thread, with no crash dialog, to a peer that
// answers slowly.
void SendProgress() {
    scenarioWindow = CreateScenarioWindow(L"HandlerScenarioStorm", ServedWindowProc, WS_OVERLAPPEDWINDOW);
    HANDLE watcher = CreateThread(nullptr, 0, WatchSendProgress, nullptr, 0, nullptr);
    Dispatch(std::runtime_error("sent with progress"), reinterpret_cast<const void*>(&SendProgress));
    WaitForSingleObject(watcher, 10000);
    Append("went on");
}

// The options hold the main thread while the report is made: it waits
// without serving its windows, which are served once it goes on.
void SendProgressHoldingMain(crashreport::TRavelinModuleOptions& options) {
    SendProgressOptions(options);
    options.Set(&Values::HandlingOptions, crashreport::WithOption(options.values().HandlingOptions,
                                                                  crashreport::handling_options::kHoldMainThread));
}

void SendProgressMainHeld() {
    SendProgress();
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

void FreezeOptions(crashreport::TRavelinModuleOptions& options) {
    options.SetFreezeActivate(true);
    options.Set(&Values::FreezeTimeout, static_cast<uint32_t>(1));
    options.Set(&Values::ExceptionDialogType, static_cast<uint8_t>(crashreport::TExceptionDialogType::MessageStyle));
}

// A minimised main window whose thread stops answering for 15 seconds: the
// watchdog's report, with its dialog (the recording one) and its log, is
// done while the thread still hangs.
void FrozenMinimised() {
    scenarioWindow = CreateScenarioWindow(L"HandlerScenarioStorm", ServedWindowProc, WS_OVERLAPPEDWINDOW);
    ShowWindow(scenarioWindow, SW_MINIMIZE);
    const DWORD until = GetTickCount() + 500;
    MSG message;
    while (GetTickCount() < until) {
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
        Sleep(10);
    }
    Append("hung " + Microseconds());
    Sleep(15000);
    Append("woke " + Microseconds());
}

const TScenario kScenarios[] = {
    {"hold-malloc", HoldMalloc, HoldOtherThreads},
    {"hold-heaplock", HoldHeapLock, HoldOtherThreads},
    {"heap-exhausted", HeapExhausted},
    {"background-send", BackgroundSend, SendInBackground},
    {"long-dialog", LongDialog, DialogLeftOpen},
    {"send-progress", SendProgress, SendProgressOptions},
    {"send-progress-main-held", SendProgressMainHeld, SendProgressHoldingMain},
    {"frozen-minimised", FrozenMinimised, FreezeOptions},
};

}  // namespace

std::span<const TScenario> StormScenarios() { return kScenarios; }

}  // namespace scenario
