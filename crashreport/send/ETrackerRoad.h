#pragma once

#include "crashreport/core/ECoreOptionValues.h"
#include "crashreport/send/ESendRoad.h"

#include <cstdint>
#include <string>

namespace crashreport {

class TRavelinModuleOptions;

// The report filed in a Bugzilla, FogBugz or Mantis tracker through its web
// forms (EBugTrackers.h), with the archive attached to a new entry. An entry
// of the same error found closed counts as sent; the person is told so in a
// box while the send-progress dialog is up, and the run then shows no result
// box.
class TTrackerRoad : public TSendRoad {
public:
    // `tracker` is TWebSendMode::Bugzilla, FogBugz or Mantis.
    explicit TTrackerRoad(TWebSendMode tracker) : tracker_(tracker) {}
    TRavelinErrorCode ErrorCode() const override { return TRavelinErrorCode::eeWebTrakerError; }
    bool Send(TSendContext& context) override;

private:
    TWebSendMode tracker_;
};

// The message of tracker result 2..7 with the tracker's error code and text.
std::string TrackerErrorMessage(const TRavelinModuleOptions& options, uint8_t result, uint32_t errorCode,
                                const std::string& errorText);

}  // namespace crashreport
