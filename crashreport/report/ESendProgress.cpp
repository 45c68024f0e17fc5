#include "crashreport/report/ESendProgress.h"

#include <windows.h>

#include <algorithm>
#include <atomic>

namespace crashreport {
namespace {

std::atomic<TSendProgressView*> currentView{nullptr};
std::atomic<bool> pumpMessages{false};

// Pumps the sending thread's messages around a call to the dialog.
template <typename Call>
void WithMessagesPumped(const Call& call) {
    ProcessSendMessages();
    if (TSendProgressView* view = currentView) call(*view);
    ProcessSendMessages();
}

}  // namespace

void SetSendMessagePumping(bool pumping) { pumpMessages = pumping; }

void ProcessSendMessages() {
    if (!pumpMessages) return;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // A quit request belongs to the program's own loop, which is not
        // running while its thread sends a report.
        if (message.message == WM_QUIT) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void SetSendProgressView(TSendProgressView* view) { currentView = view; }

bool IsSendProgressShown() { return currentView != nullptr; }

void SetSendProgressText(const std::string& text) {
    WithMessagesPumped([&](TSendProgressView& view) { view.SetText(text); });
}

void SetSendProgressPosition(int percent) {
    WithMessagesPumped([&](TSendProgressView& view) { view.SetPosition(std::clamp(percent, 0, 100)); });
}

void CloseSendProgress() {
    WithMessagesPumped([](TSendProgressView& view) { view.Close(); });
}

std::string SendProgressMessage(const std::string& word, int current, int count, const std::string& text) {
    return word + " " + std::to_string(current) + "/" + std::to_string(count) + ": " + text;
}

}  // namespace crashreport
