#include "crashreport/send/ESendProgress.h"

#include "crashreport/core/ECoreOptions.h"

#include <algorithm>
#include <atomic>
#include <iterator>

namespace crashreport {
namespace {

std::atomic<TSendProgressView*> currentView{nullptr};

struct StateDisplay {
    uint8_t text;  // message text number
    int bar;       // -1: from the value; -2: unchanged
};

constexpr StateDisplay kStates[] = {
    {114, 5},   // connecting
    {115, 10},  // connected
    {113, 15},  // login
    {118, 20},  // selecting the project
    {119, 25},  // searching
    {120, -1},  // modifying
    {116, -1},  // sending
    {117, -2},  // sent
    {121, -2},  // disconnecting
    {122, -2},  // disconnected
};

}  // namespace

void SetSendProgressView(TSendProgressView* view) { currentView = view; }

bool IsSendProgressShown() { return currentView != nullptr; }

void SetSendProgressText(const std::string& text) {
    if (TSendProgressView* view = currentView) view->SetText(text);
}

void SetSendProgressPosition(int percent) {
    if (TSendProgressView* view = currentView) view->SetPosition(std::clamp(percent, 0, 100));
}

void CloseSendProgress() {
    if (TSendProgressView* view = currentView) view->Close();
}

void UpdateConnectionProgress(const TRavelinModuleOptions& options, uint8_t state, int value) {
    if (state >= std::size(kStates)) return;
    const StateDisplay& display = kStates[state];
    SetSendProgressText(options.GetExpandedText(display.text));
    if (display.bar >= 0) {
        SetSendProgressPosition(display.bar);
    } else if (display.bar == -1) {
        // The last stretch of the bar, 25..100, follows the value.
        SetSendProgressPosition(25 + std::clamp(value, 0, 100) * 75 / 100);
    }
}

std::string SendProgressMessage(const std::string& word, int current, int count, const std::string& text) {
    return word + " " + std::to_string(current) + "/" + std::to_string(count) + ": " + text;
}

}  // namespace crashreport
