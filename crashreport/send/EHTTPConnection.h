#pragma once

#include "crashreport/send/EWebConnection.h"

namespace crashreport {

class TSendProgress;

// The connection the bug-tracker senders use: its progress states become
// the status line (the options' texts 113 to 122) and the bar of the send's
// progress dialog.
class THTTPConnection : public THTTPConnectionBase {
public:
    // `progress` must outlive the connection.
    THTTPConnection(const std::string& url, const std::string& proxyURL, const TSendProgress& progress)
        : THTTPConnectionBase(url, proxyURL), progress_(progress) {}

    void UpdateProgress(uint8_t state, int32_t value) override;

private:
    const TSendProgress& progress_;
};

}  // namespace crashreport
