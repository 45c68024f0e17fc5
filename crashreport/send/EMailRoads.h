#pragma once

#include "crashreport/send/ESendRoad.h"

// The e-mail roads: SMTP (through the configured server or straight to each
// recipient's mail exchanger), the user's mail program through Simple MAPI,
// and the program registered for mailto links. Each sends the options'
// message to EmailAddresses with the report's archive; the body carries the
// report copy too when AttachOption is set.
namespace crashreport {

class TSMTPRoad : public TSendRoad {
public:
    // `directMX`: to each recipient's mail exchanger, without
    // authentication; otherwise through SMTPHost.
    explicit TSMTPRoad(bool directMX) : directMX_(directMX) {}
    TRavelinErrorCode ErrorCode() const override { return TRavelinErrorCode::eeEmailSMTPError; }
    bool Send(TSendContext& context) override;

private:
    bool directMX_;
};

class TMAPIRoad : public TSendRoad {
public:
    TRavelinErrorCode ErrorCode() const override { return TRavelinErrorCode::eeEmailMAPIError; }
    bool Send(TSendContext& context) override;
};

// A link carries no file: the body is the options' message followed by the
// whole report.
class TMailtoRoad : public TSendRoad {
public:
    TRavelinErrorCode ErrorCode() const override { return TRavelinErrorCode::eeEmailShellError; }
    bool Send(TSendContext& context) override;
};

}  // namespace crashreport
