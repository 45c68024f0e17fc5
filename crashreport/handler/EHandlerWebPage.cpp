#include "crashreport/handler/EHandlerWebPage.h"

#include "crashreport/callstack/EModuleInfo.h"
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ELastError.h"
#include "crashreport/web/EWebTools.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace crashreport {
namespace {

bool ContainsIgnoringCase(std::string_view text, std::string_view part) {
    const auto same = [](unsigned char a, unsigned char b) { return std::toupper(a) == std::toupper(b); };
    return std::search(text.begin(), text.end(), part.begin(), part.end(), same) != text.end();
}

}  // namespace

void TakeLastWebPage(THandlerContext& context) {
    context.LastWebPage = WebRequestOf(ThisModule(), context.RaisingThreadID).Output.Page();
}

bool WriteHandlerWebPage(const THandlerContext& context, std::string_view intro, std::string_view text) {
    const TRavelinModuleOptions& options = context.Options;
    const TWebRequest request = WebRequestOf(ThisModule(), context.RaisingThreadID);
    std::string page = GetHTMLErrorPage(std::string(intro) + std::string(text), true, options.values().HTMLTemplate,
                                        options.GetExpandedText(txDialogCaption));
    // A template without the body marker drops the button with the body;
    // the visitor still gets a way back.
    if (!ContainsIgnoringCase(page, kHTMLOkButton)) page += kHTMLOkButton;
    std::string failure;
    if (WriteWebErrorPage(request, page, failure)) return true;
    SetLastRavelinError(TRavelinErrorCode::eeShowError, failure);
    return false;
}

}  // namespace crashreport
