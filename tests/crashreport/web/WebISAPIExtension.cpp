// web_isapi_extension.dll: an ISAPI extension of ours with the crash
// reporter linked in, started when the server asks for the extension's
// version and stopped when the server ends it. The extension never hands
// its control block to the reporter: the reporter's hook of
// HttpExtensionProc finds it.
//
// Its requests, by query string ("<what>&id=<id>"):
//
//   nothing&id=X       a fault before anything is written
//   page&id=X          the headers, then six pieces "<p>X i</p>" 50 ms apart
//   fault&id=X         the headers, one piece, a pause of 300 ms, a fault
//   writeclient&id=X   the headers, a piece, then WriteClient with a byte
//                      count it cannot read: the fault happens inside the
//                      server's callback
//   throw&id=X         the headers, a piece, then a C++ exception out of the
//                      request
//   wait&id=X          the headers and a piece, then a fault once the file
//                      "go" appears in the test's folder
//
// Its reporter's settings come from the environment of the server:
// ALDENFOR_WEB_TEST_FOLDER (the log, and "temp" as the temporary folder),
// ALDENFOR_WEB_SMTP_PORT (the report by mail to 127.0.0.1 with the last web
// page); the error page carries the whole report.
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/handler/ECentralHandler.h"

#include <windows.h>
#include <httpext.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

constexpr int kPieces = 6;
constexpr DWORD kPieceGapMs = 50;
constexpr DWORD kBeforeFaultMs = 300;
constexpr DWORD kWaitForGoMs = 60000;

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool ExtensionOptions(crashreport::TRavelinModuleOptions& options) {
    using Values = crashreport::TRavelinOptionValues;
    options.SetDefaultOptions();
    options.SetActivate(true);
    options.Set(&Values::ExceptionDialogType, static_cast<uint8_t>(2));
    options.Set(&Values::SaveLogFile, static_cast<uint8_t>(1));
    options.Set(&Values::OutputPath, Environment("ALDENFOR_WEB_TEST_FOLDER"));
    options.Set(&Values::EmailSendMode, crashreport::TEmailSendMode::SMTPServer);
    options.Set(&Values::EmailAddresses, std::string("web@aldenfor.test"));
    options.Set(&Values::SMTPHost, std::string("127.0.0.1"));
    options.Set(&Values::SMTPPort, static_cast<uint32_t>(std::atoi(Environment("ALDENFOR_WEB_SMTP_PORT").c_str())));
    options.Set(&Values::SendOptions, static_cast<uint16_t>(0x40));
    // A server that restarts after some errors in a minute would end the
    // other requests.
    options.Set(&Values::ErrorsRestartOperation, static_cast<uint8_t>(0));
    return true;
}

std::string QueryValue(const std::string& query, const std::string& name) {
    const size_t at = query.find(name + "=");
    if (at == std::string::npos) return {};
    const size_t start = at + name.size() + 1;
    return query.substr(start, query.find('&', start) - start);
}

void SendHeaders(EXTENSION_CONTROL_BLOCK& block) {
    char status[] = "200 OK";
    char headers[] = "Content-Type: text/html\r\n\r\n";
    DWORD size = sizeof status - 1;
    block.ServerSupportFunction(block.ConnID, HSE_REQ_SEND_RESPONSE_HEADER, status, &size,
                                reinterpret_cast<LPDWORD>(headers));
}

void SendPiece(EXTENSION_CONTROL_BLOCK& block, const std::string& id, int piece) {
    std::string text = "<p>" + id + " " + std::to_string(piece) + "</p>";
    DWORD bytes = static_cast<DWORD>(text.size());
    block.WriteClient(block.ConnID, text.data(), &bytes, 0);
}

void WaitForGo() {
    const std::string go = Environment("ALDENFOR_WEB_TEST_FOLDER") + "\\go";
    for (DWORD waited = 0; waited < kWaitForGoMs && GetFileAttributesA(go.c_str()) == INVALID_FILE_ATTRIBUTES;
         waited += 50) {
        Sleep(50);
    }
}

__attribute__((noinline)) int ReadAccount(const int* account) { return *account; }

}  // namespace

extern "C" __declspec(dllexport) BOOL WINAPI GetExtensionVersion(HSE_VERSION_INFO* version) {
    version->dwExtensionVersion = MAKELONG(HSE_VERSION_MINOR, HSE_VERSION_MAJOR);
    lstrcpynA(version->lpszExtensionDesc, "Aldenfor test extension", HSE_MAX_EXT_DLL_NAME_LEN);
    const std::string temp = Environment("ALDENFOR_WEB_TEST_FOLDER") + "\\temp";
    CreateDirectoryA(temp.c_str(), nullptr);
    SetEnvironmentVariableA("TMP", temp.c_str());
    SetEnvironmentVariableA("TEMP", temp.c_str());
    crashreport::InitializeExceptionLog({.loadOptions = ExtensionOptions});
    crashreport::InstallCentralHandler();
    return TRUE;
}

extern "C" __declspec(dllexport) BOOL WINAPI TerminateExtension(DWORD) {
    crashreport::FinalizeExceptionLog();
    return TRUE;
}

extern "C" __declspec(dllexport) DWORD WINAPI HttpExtensionProc(EXTENSION_CONTROL_BLOCK* block) {
    const std::string query = block->lpszQueryString ? block->lpszQueryString : "";
    const std::string what = query.substr(0, query.find('&'));
    const std::string id = QueryValue(query, "id");
    if (what == "nothing") return static_cast<DWORD>(ReadAccount(nullptr));
    SendHeaders(*block);
    if (what == "page") {
        for (int piece = 1; piece <= kPieces; ++piece) {
            SendPiece(*block, id, piece);
            Sleep(kPieceGapMs);
        }
        return HSE_STATUS_SUCCESS;
    }
    SendPiece(*block, id, 1);
    if (what == "writeclient") {
        block->WriteClient(block->ConnID, const_cast<char*>("never sent"), reinterpret_cast<LPDWORD>(16), 0);
        return HSE_STATUS_SUCCESS;
    }
    if (what == "throw") throw std::runtime_error("The account of request " + id + " is locked.");
    if (what == "wait") {
        WaitForGo();
    } else {
        Sleep(kBeforeFaultMs);
    }
    return static_cast<DWORD>(ReadAccount(nullptr));
}
