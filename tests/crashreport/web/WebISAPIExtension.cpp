// web_isapi_extension.dll: an ISAPI extension whose request handling fails;
// it answers with the error page through the server's callbacks.
//
// With WEB_CHILD_FAULT set to a dialog type when the server asks for its
// version, the extension starts the crash reporter with its central handler
// (no log, no sending), and its request handling reads through a null
// pointer: the handler answers with the page of the message (0) or of the
// whole report (2).
#include "crashreport/web/EWebTools.h"
#include "tests/crashreport/web/WebFaultReporter.h"

namespace {

bool faulting = false;

HMODULE Self() {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&Self), &self);
    return self;
}

}  // namespace

extern "C" __declspec(dllexport) BOOL WINAPI GetExtensionVersion(HSE_VERSION_INFO* version) {
    version->dwExtensionVersion = MAKELONG(HSE_VERSION_MINOR, HSE_VERSION_MAJOR);
    lstrcpynA(version->lpszExtensionDesc, "Aldenfor test extension", HSE_MAX_EXT_DLL_NAME_LEN);
    faulting = web_fault::StartReporter();
    return TRUE;
}

extern "C" __declspec(dllexport) DWORD WINAPI HttpExtensionProc(EXTENSION_CONTROL_BLOCK* block) {
    crashreport::SetISAPIControlBlock(block);
    if (faulting) return static_cast<DWORD>(web_fault::ReadNothing());
    const auto kind = crashreport::GetWebApplicationKind(Self());
    std::string failure;
    const bool written = kind == crashreport::TWebApplicationKind::ISAPI &&
                         crashreport::WriteWebErrorPage(
                             kind, crashreport::GetHTMLErrorPage("Division by zero <b>", false, "", "Error occurred"),
                             {}, failure);
    crashreport::SetISAPIControlBlock(nullptr);
    return written ? HSE_STATUS_SUCCESS : HSE_STATUS_ERROR;
}
