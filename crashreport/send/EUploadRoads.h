#pragma once

#include "crashreport/send/ESendRoad.h"

#include <string>

// The upload roads: the report's archive posted by HTTP or HTTPS, or stored
// by FTP, at TrackerURL with the port and account of the options, through
// the options' web proxy when one is set.
namespace crashreport {

class THTTPUploadRoad : public TSendRoad {
public:
    explicit THTTPUploadRoad(bool secure) : secure_(secure) {}
    TRavelinErrorCode ErrorCode() const override {
        return secure_ ? TRavelinErrorCode::eeWebHTTPSError : TRavelinErrorCode::eeWebHTTPError;
    }
    // The program's custom web fields go with the archive; a report with no
    // attachment counts as sent.
    bool Send(TSendContext& context) override;

private:
    bool secure_;
};

// Stores the archive in the URL's folder.
class TFTPUploadRoad : public TSendRoad {
public:
    TRavelinErrorCode ErrorCode() const override { return TRavelinErrorCode::eeWebFTPError; }
    bool Send(TSendContext& context) override;
};

// The text SetLastRavelinError gets for a failed upload: "<name> error code:
// <code>" followed by the missing library (code -1) or the error text.
std::string UploadErrorMessage(const std::string& name, int code, const std::string& errorText);

}  // namespace crashreport
