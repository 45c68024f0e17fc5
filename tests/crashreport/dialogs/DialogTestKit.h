#pragma once

#include "crashreport/core/ECoreOptions.h"
#include "crashreport/dialogs/EDialogSession.h"
#include "framework/Thread.h"
#include "tests/crashreport/TestFolder.h"
#include "tests/driver/Person.h"

#include <windows.h>

#include <functional>
#include <string>

// Running the crash dialogs as the exception manager would (on a thread that
// stands for the raising thread) while the test looks at them and acts as a
// person. Every wait has a limit.
namespace crashreport::testing {

using namespace std::chrono_literals;

// A thread that runs one call, as the raising thread runs the dialogs.
class CallThread : public framework::TThread {
public:
    explicit CallThread(std::function<void()> call) : call_(std::move(call)) { Start(); }
    ~CallThread() override;
    // True when the call has returned within the limit.
    bool Finished(std::chrono::milliseconds limit);

protected:
    void Execute() override { call_(); }

private:
    std::function<void()> call_;
};

// How long a dialog may take to go once told to. Without a window manager
// Wine waits up to 2 s for the X server to confirm each hidden top-level
// window, and more under the load of a full test run.
constexpr auto kClosingLimit = 20s;

// A visible top-level window of this process with that caption, painted.
HWND WaitForOwnWindow(const std::wstring& caption, std::chrono::milliseconds limit = 5s);
// A message box of this process (a dialog with a static text).
std::optional<person::MessageBoxSeen> WaitForOwnMessageBox(std::chrono::milliseconds limit = 5s);

// Presses a button without waiting for what it does (a press that opens a
// message box would otherwise hold the presser until the box is answered).
void Press(HWND dialog, int buttonId);

// The client area saved as build/dialogs/<name>.bmp for a person to look at.
void SaveScreenshot(HWND window, const std::string& name);

// Options with a send method, so a report can be sent.
void AllowSending(TRavelinModuleOptions& options);

// A session over its own options, values, report and INI file.
struct SessionFixture {
    SessionFixture();

    TestFolder Folder;
    TRavelinModuleOptions Options{""};
    TCrashDialogValues Values;
    TDialogReport Report;
    TCrashDialogSession Session{Options, Values, Report};
};

}  // namespace crashreport::testing
