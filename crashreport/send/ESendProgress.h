#pragma once

#include "crashreport/core/EConsts.h"

#include <cstdint>
#include <string>

// What a send tells the person while it runs: a status line and a bar
// position in the send-progress dialog, and its close.
namespace crashreport {

class TRavelinModuleOptions;

// The send-progress dialog as the senders see it (the dialogs library's
// "RV_SERVER" dialog; a test's recorder stands in for it).
class TSendProgressView {
public:
    virtual ~TSendProgressView() = default;
    virtual void SetText(const std::string& text) = 0;
    virtual void SetPosition(int percent) = 0;  // 0..100
    virtual void Close() = 0;
};

// The progress of one send: the options' texts, shown in the dialog while
// one is open. Without a dialog every call does nothing. It belongs to the
// sending thread.
class TSendProgress {
public:
    // `options` gives the texts; it and `view` must outlive the object.
    explicit TSendProgress(const TRavelinModuleOptions& options, TSendProgressView* view = nullptr)
        : options_(options), view_(view) {}

    // The dialog just opened for this send (null: none).
    void Open(TSendProgressView* view) { view_ = view; }
    bool Shown() const { return view_ != nullptr; }
    // Closes the dialog; every later call does nothing until the next Open.
    void Close();

    void SetText(const std::string& text) const;
    // The options' text `text`.
    void SetText(TRavelinText text) const;
    void SetPosition(int percent) const;  // kept within 0..100

    // "<Message> <current>/<count>: <text>", the status line of one
    // recipient of several.
    void SetRecipientText(int current, int count, TRavelinText text) const;
    // The status line and bar of a connection's state 0..9 (connecting ..
    // disconnected): states 5 and 6 move the bar from 25 to 100 with their
    // value (0..100); other states change nothing.
    void SetConnectionState(uint8_t state, int value) const;

private:
    const TRavelinModuleOptions& options_;
    TSendProgressView* view_;
};

// "<word> <current>/<count>: <text>" (word is the options' text 111,
// "Message").
std::string SendProgressMessage(const std::string& word, int current, int count, const std::string& text);

}  // namespace crashreport
