/*
 * Carries out the steps that follow a sent report: the screenshot file is deleted, the error-rate
 * rule may force a termination, and ExecuteTerminateAction then acts on the result.
 * AfterSendReport therefore has to run first for the rule to take effect.
 */
#include "crashreport/send/EAfterSend.h"

#include "crashreport/manager/EProcessControl.h"
#include "framework/CodePage.h"

#include <windows.h>

namespace crashreport {
namespace {

constexpr double kMinutesPerDay = 1440.0;

}  // namespace

bool TooManyErrors(const std::vector<TDateTime>& times, uint32_t number, uint32_t minutes) {
    if (times.empty() || times.size() != number) return false;
    // The limit is turned into a fraction of a day (10 minutes is about 0.0069). With number 3 and
    // minutes 10, three errors 8 minutes apart give true.
    return times.back() - times.front() <= minutes / kMinutesPerDay;
}

void AfterSendReport(TAfterSend& after) {
    // A screenshot never taken is no failure: there is nothing to remove.
    if (!after.ScreenshotFileName.empty()) DeleteFileW(framework::Cp936ToWide(after.ScreenshotFileName).c_str());
    // Returning here keeps any termination the handler already set.
    if (after.IsIDEProcess || after.ErrorsRestartOperation == TTerminateOperation::None) return;
    if (TooManyErrors(after.ErrorTimes, after.ErrorsNumber, after.ErrorsMinutes)) {
        after.ForcedTermination = true;
        after.TerminateOperation = after.ErrorsRestartOperation;
    }
}

void ExecuteTerminateAction(const TAfterSend& after, const std::function<void(bool restart)>& terminate) {
    if (!after.ForcedTermination) return;
    // Every operation other than Restart ends the program without starting it again.
    const bool restart = after.TerminateOperation == TTerminateOperation::Restart;
    if (terminate) {
        terminate(restart);
    } else {
        TerminateApplication(restart, after.StartFolder);
    }
}

}  // namespace crashreport
