#include "framework/Application.h"
#include "framework/Form.h"
#include "framework/Thread.h"
#include "tests/support/TestApplication.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace framework {
namespace {

// A continuable exception: a filter that has seen it lets the raise return.
constexpr DWORD kRaisedCode = 0xE0A1DE01;
std::atomic<int> filterSaw{0};

LONG WINAPI RecordingFilter(EXCEPTION_POINTERS* pointers) {
    if (pointers->ExceptionRecord->ExceptionCode != kRaisedCode) return EXCEPTION_CONTINUE_SEARCH;
    ++filterSaw;
    return EXCEPTION_CONTINUE_EXECUTION;
}

void RaiseUnhandled() { RaiseException(kRaisedCode, 0, 0, nullptr); }

class RaisingForm : public TForm {
public:
    static constexpr UINT kRaise = WM_APP + 7;

protected:
    bool HandleMessage(UINT message, WPARAM, LPARAM, LRESULT& result) override {
        if (message != kRaise) return false;
        RaiseUnhandled();
        result = 0;
        return true;
    }
};

class SynchronizingThread : public TThread {
protected:
    void Execute() override { Synchronize(RaiseUnhandled); }
};

void ProcessMessagesUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
        Application().ProcessMessages();
        Sleep(1);
    }
}

// The system's callback dispatcher swallows what escapes a window procedure
// (Wine; 32-bit programs on 64-bit Windows): without the fault frame the
// crash reporter's filter never hears of a fault in a synchronised call,
// and the program goes on as if the call had completed.
TEST(UnhandledFaultFrameTest, AnExceptionEscapingAWindowProcedureReachesTheUnhandledFilter) {
    testing_support::InitializeApplication();
    const struct {
        const char* road;
        std::function<void()> raise;
    } cases[] = {
        {"a call synchronised from a worker thread (a sent message)",
         [] {
             SynchronizingThread thread;
             thread.Start();
             thread.WaitFor();
         }},
        {"a message posted to a form and dispatched",
         [] {
             RaisingForm form;
             form.CreateHandle(nullptr, false);
             PostMessageW(form.Handle(), RaisingForm::kRaise, 0, 0);
             ProcessMessagesUntil([] { return filterSaw > 0; });
         }},
    };
    const LPTOP_LEVEL_EXCEPTION_FILTER previous = SetUnhandledExceptionFilter(RecordingFilter);
    for (const auto& c : cases) {
        filterSaw = 0;
        c.raise();
        EXPECT_EQ(filterSaw, 1) << c.road;
    }
    SetUnhandledExceptionFilter(previous);
}

}  // namespace
}  // namespace framework
