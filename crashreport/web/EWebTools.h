#pragma once

#include "crashreport/web/EWebRequests.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

// Web applications and their error pages. In a web application a crash
// dialog would hang the server, so the request being served is answered with
// an HTML page instead: through the ISAPI extension control block, standard
// output (CGI) or the WinCGI output file.
namespace crashreport {

enum class TWebApplicationKind { None, ISAPI, CGI, WinCGI };

// The current module is a DLL that exports "HttpExtensionProc".
bool IsISAPIModule(HMODULE module);
// A console program whose environment has "REQUEST_METHOD".
bool IsCGIApplication();
// A non-console program whose first parameter names a readable file of at
// most 102400 bytes with a non-empty [CGI] "Request Method"; the output file
// (the third parameter, else [System] "Output File") must exist. Sets
// `outputFile` when true.
bool IsWinCGIApplication(std::string& outputFile);
// The first of ISAPI (for `module`), CGI and WinCGI that applies.
TWebApplicationKind GetWebApplicationKind(HMODULE module, std::string* winCGIOutputFile = nullptr);
bool IsWebApplication(HMODULE module);
// Neither a web application nor a console program.
bool IsGUIApplication(HMODULE module);

// The request a crash of a web program answers: the program's kind and, as
// that kind has them, where the page goes and what the program wrote for
// the request so far.
struct TWebRequest {
    TWebApplicationKind Kind = TWebApplicationKind::None;
    std::string WinCGIOutputFile;
    // The ISAPI request the crashed thread serves; null when it serves none.
    std::shared_ptr<TISAPIRequest> ISAPI;
    // The CGI program's standard output, or the ISAPI request's writes.
    TWebPageCapture Output;
};

// The request that thread `threadID` of the program of `module` serves.
TWebRequest WebRequestOf(HMODULE module, DWORD threadID);

// The page: `htmlTemplate` with control characters as blanks (the default
// template when that leaves nothing), a "<title>" of `title` in front when
// it has none, every "<%HTML_TAG%>" (in any letter case) replaced by `body`,
// and the comment "<!-- Ravelin ID: XXXXXXXX -->" of `pageId` at the end.
std::string BuildHTMLPage(std::string_view htmlTemplate, std::string_view body, std::string_view title,
                          uint32_t pageId);
// A page showing `text`, escaped, with an "Ok" button that goes back one page
// when `withOkButton`; each page gets a random ID.
std::string GetHTMLErrorPage(std::string_view text, bool withOkButton, std::string_view htmlTemplate,
                             std::string_view title);
// The line of the "Ok" button.
extern const char kHTMLOkButton[];

// Writes `page` as the answer of `request`: the status and headers first,
// unless the program sent its own already (a CGI program's header block is
// over, or the ISAPI server refuses a second one): the page then follows
// what the program wrote. False with `failure` set when it cannot be
// written.
bool WriteWebErrorPage(const TWebRequest& request, std::string_view page, std::string& failure);

}  // namespace crashreport
