#pragma once

#include "crashreport/send/EWebConnection.h"

namespace crashreport {

class TRavelinModuleOptions;

// The connection the web and bug-tracker senders use: its progress states
// become the status line (the options' texts 113 to 122) and the bar of the
// send-progress dialog.
class THTTPConnection : public THTTPConnectionBase {
public:
    // `options` provides the texts and must outlive the connection.
    THTTPConnection(const std::string& url, const std::string& proxyURL, const TRavelinModuleOptions& options)
        : THTTPConnectionBase(url, proxyURL), options_(options) {}

    void UpdateProgress(uint8_t state, int32_t value) override;

private:
    const TRavelinModuleOptions& options_;
};

}  // namespace crashreport
