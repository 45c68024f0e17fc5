// web_isapi_extension.dll: an ISAPI extension whose request handling fails;
// it answers with the error page through the server's callbacks.
#include "crashreport/report/EWebTools.h"

// Reports the ISAPI version from the server headers and copies the description, cut off at
// HSE_MAX_EXT_DLL_NAME_LEN.
extern "C" __declspec(dllexport) BOOL WINAPI GetExtensionVersion(HSE_VERSION_INFO* version) {
    version->dwExtensionVersion = MAKELONG(HSE_VERSION_MINOR, HSE_VERSION_MAJOR);
    lstrcpynA(version->lpszExtensionDesc, "Aldenfor test extension", HSE_MAX_EXT_DLL_NAME_LEN);
    return TRUE;
}

extern "C" __declspec(dllexport) DWORD WINAPI HttpExtensionProc(EXTENSION_CONTROL_BLOCK* block) {
    HMODULE self = nullptr;
    // Finds this DLL's own handle from the address of one of its functions, without taking a
    // reference, so GetWebApplicationKind can classify it.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&HttpExtensionProc), &self);
    // The control block is set only around the write and cleared afterwards.
    crashreport::SetISAPIControlBlock(block);
    const auto kind = crashreport::GetWebApplicationKind(self);
    std::string failure;
    // Writing is tried only when the module is classed as ISAPI; otherwise the request ends with
    // HSE_STATUS_ERROR.
    const bool written = kind == crashreport::TWebApplicationKind::ISAPI &&
                         crashreport::WriteWebErrorPage(
                             kind, crashreport::GetHTMLErrorPage("Division by zero <b>", false, "", "Error occurred"),
                             {}, failure);
    crashreport::SetISAPIControlBlock(nullptr);
    return written ? HSE_STATUS_SUCCESS : HSE_STATUS_ERROR;
}
