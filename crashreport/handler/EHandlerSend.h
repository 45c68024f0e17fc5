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
    std::string ExceptionClass;
    std::string ExceptionMessage;
    SYSTEMTIME ExceptionTime{};
    bool ScreenshotTaken = false;
    bool IsGUIApplication = true;
    // 0 none, 1 terminate, 2 restart: a filter's action, forced.
    uint8_t ForcedAction = 0;
};

// The after-send facts from the options, the handler's error times and the
// forced termination.
TAfterSend AfterSendOf(const THandlerSendFacts& facts);

// The send job of the current report (HandlerState), under the dispatcher's
// handler lock, with the raising thread serving the events.
TSendJob SendJobOf(const THandlerSendFacts& facts, std::function<void(bool restart)> terminate);

}  // namespace crashreport
