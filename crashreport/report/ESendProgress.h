#pragma once

#include <cstdint>
#include <string>

// What the senders tell the send-progress dialog: a status line, a bar
// position and the close request. The dialog registers itself while it is
// on screen; with no dialog registered every call does nothing.
namespace crashreport {

class TSendProgressView {
public:
    virtual ~TSendProgressView() = default;
    virtual void SetText(const std::string& text) = 0;
    virtual void SetPosition(int percent) = 0;  // 0..100
    virtual void Close() = 0;
};

// Set while the report is handled on the raising thread itself: the dialog
// is then a modeless window of the sending thread, kept alive by the
// setters below, which handle the thread's pending messages before and
// after they talk to it.
void SetSendMessagePumping(bool pumping);
// Handles every message waiting for this thread (WM_QUIT is dropped) when
// pumping is on; nothing otherwise.
void ProcessSendMessages();

// Registers the dialog (null: none). The view must stay valid until it is
// replaced; the senders may call it from their own thread.
void SetSendProgressView(TSendProgressView* view);

// Whether a dialog is registered.
bool IsSendProgressShown();

void SetSendProgressText(const std::string& text);
void SetSendProgressPosition(int percent);
void CloseSendProgress();

// "<word> <current>/<count>: <text>", the status line of one recipient of
// several (word is the options' text 111, "Message").
std::string SendProgressMessage(const std::string& word, int current, int count, const std::string& text);

}  // namespace crashreport
