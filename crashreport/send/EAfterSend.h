#pragma once

#include "crashreport/core/ECoreOptionValues.h"
#include "crashreport/core/ETextHelpers.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What follows a send, on the send thread or in the central handler: the
// screenshot removed, the rule on too many errors in a short time, and the
// terminate or restart action.
namespace crashreport {

struct TAfterSend {
    std::string ScreenshotFileName;  // deleted after the send
    bool IsIDEProcess = false;       // inside the development environment: no error rule
    TTerminateOperation ErrorsRestartOperation = TTerminateOperation::None;
    uint32_t ErrorsNumber = 0;
    uint32_t ErrorsMinutes = 0;
    std::vector<TDateTime> ErrorTimes;  // of the latest errors, oldest first
    // The forced termination, set by the handler (the user's choice) or by
    // the error rule, and the operation it runs.
    bool ForcedTermination = false;
    TTerminateOperation TerminateOperation = TTerminateOperation::None;
    std::string StartFolder;  // where a restarted program starts
};

// True when `times` holds exactly `number` entries and the first and last are
// at most `minutes` apart.
bool TooManyErrors(const std::vector<TDateTime>& times, uint32_t number, uint32_t minutes);

// Deletes the screenshot; unless inside the development environment, too
// many errors in a short time force the termination with
// ErrorsRestartOperation.
void AfterSendReport(TAfterSend& after);

// Ends or restarts the program when the termination is forced: through
// `terminate`, or TerminateApplication when it is empty.
void ExecuteTerminateAction(const TAfterSend& after, const std::function<void(bool restart)>& terminate);

}  // namespace crashreport
