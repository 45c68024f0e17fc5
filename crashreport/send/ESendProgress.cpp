/*
 * Forwards status text and bar positions to the send-progress view, but only while one is open.
 * Texts given as option identifiers are expanded through the options first. A connection state
 * indexes a fixed table that pairs it with a status text and a bar rule: a fixed position, a
 * position scaled from the state's value, or no change.
 */
#include "crashreport/send/ESendProgress.h"

#include "crashreport/core/ECoreOptions.h"

#include <algorithm>
#include <iterator>

namespace crashreport {
namespace {

struct StateDisplay {
    TRavelinText text;
    int bar;  // -1: from the value; -2: unchanged
};

// Indexed by connection state, so the order must follow states 0..9; -1 marks states 5 and 6, and
// -2 marks states 7 to 9.
constexpr StateDisplay kStates[] = {
    {txSendConnecting, 5},
    {txSendConnected, 10},
    {txSendLogin, 15},
    {txSendSelectProject, 20},
    {txSendSearching, 25},
    {txSendModifying, -1},
    {txSendSending, -1},
    {txSendSent, -2},
    {txSendDisconnecting, -2},
    {txSendDisconnected, -2},
};

}  // namespace

void TSendProgress::Close() {
    if (view_) view_->Close();
    // Clearing the view turns every later call into a no-op until Open.
    view_ = nullptr;
}

void TSendProgress::SetText(const std::string& text) const {
    if (view_) view_->SetText(text);
}

void TSendProgress::SetText(TRavelinText text) const {
    if (view_) view_->SetText(options_.GetExpandedText(text));
}

void TSendProgress::SetPosition(int percent) const {
    // A percent outside the range is clamped: 130 shows 100, and -5 shows 0.
    if (view_) view_->SetPosition(std::clamp(percent, 0, 100));
}

void TSendProgress::SetRecipientText(int current, int count, TRavelinText text) const {
    if (!view_) return;
    view_->SetText(SendProgressMessage(options_.GetExpandedText(txSendDialogMessage), current, count,
                                       options_.GetExpandedText(text)));
}

void TSendProgress::SetConnectionState(uint8_t state, int value) const {
    // A state past the table changes nothing.
    if (state >= std::size(kStates)) return;
    const StateDisplay& display = kStates[state];
    SetText(display.text);
    // States 0..4 set fixed positions; for a scaled state, value 50 gives 25 + 3750/100 = 62 with
    // integer division.
    if (display.bar >= 0) {
        SetPosition(display.bar);
    } else if (display.bar == -1) {
        // The last stretch of the bar, 25..100, follows the value.
        SetPosition(25 + std::clamp(value, 0, 100) * 75 / 100);
    }
}

std::string SendProgressMessage(const std::string& word, int current, int count, const std::string& text) {
    // "Message", 2, 3 and "Sending" give "Message 2/3: Sending".
    return word + " " + std::to_string(current) + "/" + std::to_string(count) + ": " + text;
}

}  // namespace crashreport
