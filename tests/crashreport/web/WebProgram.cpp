// web_cgi_program / web_wincgi_program: a web program of ours with the crash
// reporter linked in and started as the installer starts it (its settings in
// RVDATA: WebProgram.settings.in). It answers one request and fails in it,
// as its query string asks:
//
//   page     a page begun: its headers and the first rows, then a fault
//   nothing  a fault before anything is written
//   binary   headers and 256 bytes of every value, written with WriteFile
//            itself, then a fault
//   large    headers and a page of 100 MB, then a fault
//   wait     a page begun, then a fault once the file "go" appears in the
//            test's folder (the client has gone meanwhile)
//
// As a CGI program (console build) it reads QUERY_STRING and writes to its
// standard output through the C run time; as a WinCGI program (windows
// build) it reads the query from the request's settings file (its first
// parameter) and writes to the output file the settings name.
//
// ALDENFOR_WEB_TEST_FOLDER is the test's folder: the log goes there (the
// settings name it), and "temp" in it is the program's temporary folder
// (Wine gives a program that a Unix process starts the prefix's TEMP).
#include "crashreport/capture/EExceptionLog.h"
#include "crashreport/handler/ECentralHandler.h"
#include "crashreport/web/EWebTools.h"
#include "framework/CodePage.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr size_t kLargePageBytes = 100u * 1024 * 1024;
constexpr DWORD kWaitForGoMs = 60000;

std::string TestFolder() {
    const char* folder = std::getenv("ALDENFOR_WEB_TEST_FOLDER");
    return folder ? folder : ".";
}

void UseOwnTemporaryFolder() {
    const std::string temp = TestFolder() + "\\temp";
    CreateDirectoryA(temp.c_str(), nullptr);
    SetEnvironmentVariableA("TMP", temp.c_str());
    SetEnvironmentVariableA("TEMP", temp.c_str());
}

// Where the page goes: standard output, or the WinCGI output file.
class PageOutput {
public:
    explicit PageOutput(const std::string& winCGIOutputFile) {
        if (winCGIOutputFile.empty()) return;
        file_ = CreateFileW(framework::Cp936ToWide(winCGIOutputFile).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS, 0, nullptr);
        // Without its file the page goes to standard output, which a WinCGI
        // server never reads: the test finds the output file empty.
        if (file_ == INVALID_HANDLE_VALUE) file_ = nullptr;
    }

    // Through the C run time (CGI), as most programs write.
    void Print(const std::string& text) {
        if (file_) {
            Write(text.data(), text.size());
        } else {
            std::fwrite(text.data(), 1, text.size(), stdout);
            std::fflush(stdout);
        }
    }

    // With WriteFile itself, bytes as they are.
    void Write(const void* bytes, size_t count) {
        DWORD written = 0;
        WriteFile(file_ ? file_ : GetStdHandle(STD_OUTPUT_HANDLE), bytes, static_cast<DWORD>(count), &written,
                  nullptr);
    }

private:
    HANDLE file_ = nullptr;
};

std::string WinCGIQuery() {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring settings = count > 1 ? arguments[1] : L"";
    LocalFree(arguments);
    wchar_t query[256] = L"";
    GetPrivateProfileStringW(L"CGI", L"Query String", L"", query, 256, settings.c_str());
    return framework::WideToCp936(query);
}

void WaitForGo() {
    const std::string go = TestFolder() + "\\go";
    for (DWORD waited = 0; waited < kWaitForGoMs && GetFileAttributesA(go.c_str()) == INVALID_FILE_ATTRIBUTES;
         waited += 50) {
        Sleep(50);
    }
}

__attribute__((noinline)) void ShowOrders(const char* orders) {
    // The orders table that was never loaded.
    std::printf("%c", orders[0]);
}

}  // namespace

int main() {
    UseOwnTemporaryFolder();
    crashreport::InitializeExceptionLog();
    crashreport::InstallCentralHandler();

    const crashreport::TWebRequest request = crashreport::WebRequestOf(GetModuleHandleW(nullptr), GetCurrentThreadId());
    const bool winCGI = request.Kind == crashreport::TWebApplicationKind::WinCGI;
    const char* cgiQuery = std::getenv("QUERY_STRING");
    const std::string query = winCGI ? WinCGIQuery() : cgiQuery ? cgiQuery : "";
    PageOutput output(winCGI ? request.WinCGIOutputFile : std::string());

    if (query == "binary") {
        const char headers[] = "Content-Type: application/octet-stream\r\n\r\n";
        output.Write(headers, sizeof headers - 1);
        char bytes[256];
        for (int i = 0; i < 256; ++i) bytes[i] = static_cast<char>(i);
        output.Write(bytes, sizeof bytes);
    } else if (query != "nothing") {
        output.Print("Content-Type: text/html\n\n<html><body><h1>Orders</h1>\n<table><tr><td>row 1</td></tr>\n");
        if (query == "large") {
            const std::string row(64 * 1024 - 1, 'x');
            for (size_t written = 0; written < kLargePageBytes; written += row.size() + 1) output.Print(row + "\n");
        }
        if (query == "wait") WaitForGo();
    }
    ShowOrders(nullptr);
    return 0;
}
