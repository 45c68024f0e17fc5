#pragma once

#include "crashreport/core/ECoreOptions.h"
#include "crashreport/report/ESendThreads.h"

#include <windows.h>

#include <string>

// What the central handler hands to the send path: the report as it stands
// and what follows the send (the error rule, the terminate or restart
// action).
namespace crashreport {

struct THandlerSendFacts {
    const TRavelinModuleOptions* Options = nullptr;
    // The file of the module whose options these are.
    std::string ModuleName;
    std::string ExceptionClass;
    std::string ExceptionMessage;
    SYSTEMTIME ExceptionTime{};
    bool ScreenshotTaken = false;
    bool IsGUIApplication = true;
    // 0 none, 1 terminate, 2 restart: a filter's action, forced.
    uint8_t ForcedAction = 0;
};

// Where the screenshot of the report goes: the temporary folder's
// "Screenshot.png" when the options attach one, else ''.
std::string HandlerScreenshotFileName(const TRavelinModuleOptions& options);

// The after-send facts from the options, the screenshot to remove, the handler's error times and the
// forced termination.
TAfterSend AfterSendOf(const THandlerSendFacts& facts);

// The send job of the current report (HandlerState), under the dispatcher's
// handler lock, with the raising thread serving the events.
TSendJob SendJobOf(const THandlerSendFacts& facts, std::function<void(bool restart)> terminate);

}  // namespace crashreport
