#pragma once

#include <cstdint>
#include <string>

// What the senders tell the send-progress dialog: a status line, a bar
// position and the close request. The dialog registers itself while it is
// on screen; with no dialog registered every call does nothing.
namespace crashreport {

class TRavelinModuleOptions;

class TSendProgressView {
public:
    virtual ~TSendProgressView() = default;
    virtual void SetText(const std::string& text) = 0;
    virtual void SetPosition(int percent) = 0;  // 0..100
    virtual void Close() = 0;
};

// Registers the dialog (null: none). The view must stay valid until it is
// replaced; the senders may call it from their own thread.
void SetSendProgressView(TSendProgressView* view);

// Whether a dialog is registered.
bool IsSendProgressShown();

void SetSendProgressText(const std::string& text);
void SetSendProgressPosition(int percent);
void CloseSendProgress();

// The status text and bar position of a connection's progress state 0..9
// (connecting .. disconnected); states 5 and 6 move the bar from 25 to 100
// with their value (0..100); other states change nothing.
void UpdateConnectionProgress(const TRavelinModuleOptions& options, uint8_t state, int value);

// "<word> <current>/<count>: <text>", the status line of one recipient of
// several (word is the options' text 111, "Message").
std::string SendProgressMessage(const std::string& word, int current, int count, const std::string& text);

}  // namespace crashreport
