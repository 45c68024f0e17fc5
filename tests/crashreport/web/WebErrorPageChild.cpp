// web_cgi_child / web_wincgi_child [WinCGI request file] [] [output file]
//
// A web program that crashed: it answers its request with the error page of
// a message holding HTML, as CGI (console build, REQUEST_METHOD set) or
// WinCGI (windows build, request file in the command line). Exit code 0 when
// the page was written, 1 when writing failed, 3 when the program found
// itself to be no web application.
//
// With WEB_CHILD_FAULT set to a dialog type (0 none, 2 message-style), the
// program instead starts the crash reporter with its central handler, no log
// and no sending, and reads through a null pointer: the handler answers the
// request with the exception's message (0) or the whole report (2), in the
// page of WEB_CHILD_TEMPLATE when that is set.
#include "crashreport/web/EWebTools.h"
#include "tests/crashreport/web/WebFaultReporter.h"

#include <cstdio>

int main() {
    if (web_fault::StartReporter()) return web_fault::ReadNothing();
    const crashreport::TWebRequest request = crashreport::WebRequestOf(GetModuleHandleW(nullptr), GetCurrentThreadId());
    if (request.Kind == crashreport::TWebApplicationKind::None) return 3;
    const std::string page = crashreport::GetHTMLErrorPage("Access violation <script>alert('x')</script> & more\r\nline 2",
                                                           true, "", "Error occurred");
    std::string failure;
    if (!crashreport::WriteWebErrorPage(request, page, failure)) {
        std::fprintf(stderr, "%s\n", failure.c_str());
        return 1;
    }
    return 0;
}
