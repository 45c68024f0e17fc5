/*
 * Answers a web program's current request with the handler's error page, and captures the page the
 * program had written for the report. The request is always the one that the raising thread
 * serves, found through WebRequestOf. In a CGI program WriteHandlerWebPage only stores the page in
 * HeldWebPage; WriteHeldWebPage writes it later. Write failures become the last error instead of
 * being thrown.
 */
#include "crashreport/handler/EHandlerWebPage.h"

#include "crashreport/callstack/EModuleInfo.h"
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/web/EWebTools.h"

#include <algorithm>
#include <cctype>
#include <new>
#include <string>

namespace crashreport {
namespace {

// Compares byte by byte after toupper. An empty part matches at the start, so it counts as
// contained.
bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
    const auto same = [](unsigned char a, unsigned char b) { return std::toupper(a) == std::toupper(b); };
    return std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end();
}

bool Write(THandlerEffects& effects, const TWebRequest& request, std::string_view page) {
    std::string failure;
    // The writer's failure text becomes the last error's text.
    if (WriteWebErrorPage(request, page, failure)) return true;
    effects.SetLastError(TRavelinErrorCode::eeShowError, failure);
    return false;
}

}  // namespace

void TakeLastWebPage(THandlerContext& context) {
    // Outside WebPage output mode, LastWebPage is left as it was.
    if (context.Snapshot.OutputMode != TOutputMode::WebPage) return;
    try {
        // Only bad_alloc is caught; other exceptions from fetching the page propagate to the
        // caller.
        context.LastWebPage = WebRequestOf(ThisModule(), context.Snapshot.RaisingThreadID).Output.Page();
    } catch (const std::bad_alloc&) {
        // Memory ran out (the crash may be that): the report goes without
        // the page rather than not at all.
        OutputDebugStringW(L"No memory for the last web page of the report");
    }
}

bool WriteHandlerWebPage(THandlerContext& context, THandlerEffects& effects, std::string_view intro,
                         std::string_view text) {
    const TRavelinModuleOptions& options = context.Options;
    std::string page = GetHTMLErrorPage(std::string(intro) + std::string(text), true, options.values().HTMLTemplate,
                                        options.GetExpandedText(txDialogCaption));
    // A template without the body marker drops the button with the body;
    // the visitor still gets a way back.
    if (!ContainsIgnoringCase(page, kHTMLOkButton)) page += kHTMLOkButton;
    const TWebRequest request = WebRequestOf(ThisModule(), context.Snapshot.RaisingThreadID);
    // A CGI program's page is only stored. The caller has to call WriteHeldWebPage later, or the
    // page is never written.
    if (request.Kind == TWebApplicationKind::CGI) {
        context.HeldWebPage = std::move(page);
        return true;
    }
    return Write(effects, request, page);
}

void WriteHeldWebPage(THandlerContext& context, THandlerEffects& effects) {
    if (!context.HeldWebPage) return;
    // The page is moved out and the holder reset before writing, so a second call finds nothing
    // and the page goes out at most once.
    const std::string page = std::move(*context.HeldWebPage);
    context.HeldWebPage.reset();
    Write(effects, WebRequestOf(ThisModule(), context.Snapshot.RaisingThreadID), page);
}

}  // namespace crashreport
