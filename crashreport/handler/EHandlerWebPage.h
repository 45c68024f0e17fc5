#pragma once

#include <string_view>

// The central handler's answer in a web program: a crash dialog would hang
// the server, so the request being served gets the error page instead.
namespace crashreport {

class TRavelinModuleOptions;

// Writes `intro` + `text` as the error page of the current request (the
// options' HTMLTemplate, the "Error occurred" title, the "Ok" button that
// goes back one page). False when the program is no web application or the
// page cannot be written; the failure is then the last error (eeShowError).
bool WriteHandlerWebPage(const TRavelinModuleOptions& options, std::string_view intro, std::string_view text);

}  // namespace crashreport
