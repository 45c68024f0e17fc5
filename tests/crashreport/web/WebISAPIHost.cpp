// web_isapi_host <extension>: a web server as far as an ISAPI extension uses
// it. It loads the extension, asks for its version and serves one request,
// writing to standard output what the extension sends as it arrives (the
// extension may end the process): "status <text>\n", "headers <length>\n"
// and the header text, "body <length>\n" and the bytes. Exit code: the
// result of HttpExtensionProc; 2 when the extension cannot be used.
#include <windows.h>
#include <httpext.h>

#include <string>

namespace {

void Send(const std::string& kind, const char* bytes, DWORD length) {
    const std::string text = kind + " " + std::to_string(length) + "\n" + std::string(bytes, length);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

BOOL WINAPI WriteClient(HCONN, LPVOID buffer, LPDWORD bytes, DWORD) {
    Send("body", static_cast<const char*>(buffer), *bytes);
    return TRUE;
}

BOOL WINAPI ServerSupportFunction(HCONN, DWORD request, LPVOID buffer, LPDWORD, LPDWORD dataType) {
    if (request != HSE_REQ_SEND_RESPONSE_HEADER) return FALSE;
    const auto* status = static_cast<const char*>(buffer);
    const auto* headers = reinterpret_cast<const char*>(dataType);
    Send("status", status, lstrlenA(status));
    Send("headers", headers, lstrlenA(headers));
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    HMODULE extension = LoadLibraryW(argv[1]);
    const auto version = reinterpret_cast<BOOL(WINAPI*)(HSE_VERSION_INFO*)>(
        reinterpret_cast<void*>(GetProcAddress(extension, "GetExtensionVersion")));
    const auto proc = reinterpret_cast<DWORD(WINAPI*)(EXTENSION_CONTROL_BLOCK*)>(
        reinterpret_cast<void*>(GetProcAddress(extension, "HttpExtensionProc")));
    HSE_VERSION_INFO info{};
    if (!version || !proc || !version(&info)) return 2;
    EXTENSION_CONTROL_BLOCK block{};
    block.cbSize = sizeof(block);
    block.ConnID = reinterpret_cast<HCONN>(1);
    block.lpszMethod = const_cast<char*>("GET");
    block.WriteClient = WriteClient;
    block.ServerSupportFunction = ServerSupportFunction;
    return static_cast<int>(proc(&block));
}
