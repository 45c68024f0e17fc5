#include "crashreport/report/ESendProgress.h"

#include <algorithm>
#include <atomic>

namespace crashreport {
namespace {

std::atomic<TSendProgressView*> currentView{nullptr};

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

std::string SendProgressMessage(const std::string& word, int current, int count, const std::string& text) {
    return word + " " + std::to_string(current) + "/" + std::to_string(count) + ": " + text;
}

}  // namespace crashreport
