#pragma once

// The crash reporter of the web test programs that fault for real, started
// when WEB_CHILD_FAULT names a dialog type (0 none, 2 message-style): its
// central handler, no log, no sending, and the page template of
// WEB_CHILD_TEMPLATE when that is set.
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/handler/ECentralHandler.h"

#include <cstdlib>
#include <string>

namespace web_fault {

inline bool Options(crashreport::TRavelinModuleOptions& options) {
    using Values = crashreport::TRavelinOptionValues;
    options.SetDefaultOptions();
    options.SetActivate(true);
    options.Set(&Values::ExceptionDialogType, static_cast<uint8_t>(std::atoi(std::getenv("WEB_CHILD_FAULT"))));
    options.Set(&Values::SaveLogFile, static_cast<uint8_t>(0));
    if (const char* htmlTemplate = std::getenv("WEB_CHILD_TEMPLATE")) {
        options.Set(&Values::HTMLTemplate, std::string(htmlTemplate));
    }
    return true;
}

// True when the reporter was started.
inline bool StartReporter() {
    if (!std::getenv("WEB_CHILD_FAULT")) return false;
    crashreport::InitializeExceptionLog({.loadOptions = Options});
    crashreport::InstallCentralHandler();
    return true;
}

__attribute__((noinline)) inline int ReadNothing() {
    volatile int* volatile nothing = nullptr;
    return *nothing;
}

}  // namespace web_fault
