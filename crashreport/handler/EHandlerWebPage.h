#pragma once

#include "crashreport/handler/EHandlerContext.h"
#include "crashreport/handler/EHandlerEffects.h"

#include <string_view>

// The central handler's answer in a web program: a crash dialog would hang
// the server, so the request being served gets the error page instead; and
// what the program wrote for that request goes with the report.
namespace crashreport {

// Step 13: in a web program, what it wrote for the request that the raising
// thread serves becomes the report's last web page.
void TakeLastWebPage(THandlerContext& context);

// Answers the request that the raising thread serves with the error page of
// `intro` + `text` (the options' HTMLTemplate, the "Error occurred" title,
// the "Ok" button that goes back one page). A CGI program's page is held
// (HeldWebPage) until the report is logged and sent: the web server ends a
// CGI program as soon as its answer is whole. False when the program is no
// web application or the page cannot be written; the failure is then the
// last error (eeShowError).
bool WriteHandlerWebPage(THandlerContext& context, THandlerEffects& effects, std::string_view intro,
                         std::string_view text);

// Writes the page that WriteHandlerWebPage held; a failure becomes the last
// error.
void WriteHeldWebPage(THandlerContext& context, THandlerEffects& effects);

}  // namespace crashreport
