// rand_s is declared only on request.
#define _CRT_RAND_S
#include "crashreport/web/EWebTools.h"

#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/EProcAddress.h"
#include "crashreport/core/ETextHelpers.h"
#include "crashreport/machinecode/EPEImage.h"
#include "framework/CodePage.h"
#include "framework/UniqueHandle.h"

#include <shellapi.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace crashreport {

// Added to an error page's body when the caller asks for it; the button goes back one page in the
// browser's history.
const char kHTMLOkButton[] =
    "<br><input type=button value=\"Ok\" OnClick=\"history.go(-1)\" "
    "style=\"width:75;height:25;z-index:100;font-style:normal;font-size:10pt;text-decoration:none;\">";

namespace {

// The placeholder in a page template that BuildHTMLPage replaces with the page body.
constexpr char kBodyTag[] = "<%HTML_TAG%>";
// The largest request file, in bytes, that IsWinCGIApplication accepts.
constexpr LONGLONG kMaxWinCGIRequestBytes = 102400;

// Set while the ISAPI page is written, so a fault inside the server's
// callbacks does not write again.
volatile LONG writingISAPIPage = 0;

bool IsConsoleProgram() { return IsConsoleImage(GetModuleHandleW(nullptr)); }

std::string Lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

std::string IniValue(const std::wstring& file, const wchar_t* section, const wchar_t* key) {
    wchar_t value[MAX_PATH * 2];
    // The empty default makes an absent section or key read as ""; a longer value is cut to the
    // buffer.
    GetPrivateProfileStringW(section, key, L"", value, static_cast<DWORD>(std::size(value)), file.c_str());
    return framework::WideToCp936(value);
}

bool IsReadableSmallFile(const std::wstring& name) {
    // Names with wildcards are refused; the file must open for reading and hold at most 102400
    // bytes.
    if (name.empty() || name.find_first_of(L"*?") != std::wstring::npos) return false;
    framework::UniqueFileHandle file(CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
    LARGE_INTEGER size;
    return file && GetFileSizeEx(file.get(), &size) && size.QuadPart <= kMaxWinCGIRequestBytes;
}

uint32_t RandomPageId() {
    unsigned int value = 0;
    // rand_s draws from the system's random source; on its failure the tick
    // count still gives pages different IDs.
    if (rand_s(&value) != 0) value = GetTickCount() ^ GetCurrentProcessId();
    return value;
}

// The system's own WriteFile: a CGI program's import of it leads to the
// replacement that keeps the program's page, of which the reporter's own
// page is no part.
decltype(::WriteFile)* const systemWriteFile = GetProc<decltype(::WriteFile)>(GetModuleHandleA("kernel32.dll"), "WriteFile");

bool WriteAll(HANDLE handle, std::string_view bytes) {
    DWORD written = 0;
    // True only when the call succeeds and every byte was written.
    return systemWriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

std::string Headers(bool withStatus, size_t pageBytes) {
    char length[64];
    // Headers(true, 1234) gives "Status: 200 Error", "Content-Type: text/html", "Content-Length:
    // 1234" and "Content:", each ending in CRLF, then the empty line that ends the header block.
    std::snprintf(length, sizeof length, "Content-Length: %u\r\n", static_cast<unsigned>(pageBytes));
    return std::string(withStatus ? "Status: 200 Error\r\n" : "") + "Content-Type: text/html\r\n" + length +
           "Content:\r\n\r\n";
}

}  // namespace

bool IsISAPIModule(HMODULE module) {
    // A DLL that exports HttpExtensionProc.
    return IsDLLImage(module) && GetProcAddress(module, "HttpExtensionProc") != nullptr;
}

// With no buffer the call returns the size the value needs, which is 0 only when REQUEST_METHOD is
// not set.
bool IsCGIApplication() { return IsConsoleProgram() && GetEnvironmentVariableA("REQUEST_METHOD", nullptr, 0) != 0; }

bool IsWinCGIApplication(std::string& outputFile) {
    // A WinCGI program is no console program; its first argument names its request file.
    if (IsConsoleProgram()) return false;
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments) return false;
    const std::vector<std::wstring> parameters(arguments, arguments + count);
    LocalFree(arguments);
    // parameters[0] is the program itself, so the request file is parameters[1].
    if (count < 2 || !IsReadableSmallFile(parameters[1])) return false;
    wchar_t full[MAX_PATH];
    if (GetFullPathNameW(parameters[1].c_str(), MAX_PATH, full, nullptr) == 0) return false;
    // A request file is taken as WinCGI only when its [CGI] section has a Request Method.
    if (IniValue(full, L"CGI", L"Request Method").empty()) return false;
    // The output file is the third argument when given, else [System] Output File: "prog.exe
    // req.ini in.txt out.htm" takes "out.htm". Either way it must exist already.
    std::string output = count > 3 ? framework::WideToCp936(parameters[3]) : std::string();
    if (output.empty()) output = IniValue(full, L"System", L"Output File");
    const DWORD attributes = GetFileAttributesW(framework::Cp936ToWide(output).c_str());
    if (output.empty() || attributes == INVALID_FILE_ATTRIBUTES) return false;
    outputFile = output;
    return true;
}

TWebApplicationKind GetWebApplicationKind(HMODULE module, std::string* winCGIOutputFile) {
    // Checked in this order, and the first match wins: ISAPI, CGI, then WinCGI.
    if (IsISAPIModule(module)) return TWebApplicationKind::ISAPI;
    if (IsCGIApplication()) return TWebApplicationKind::CGI;
    std::string output;
    if (IsWinCGIApplication(output)) {
        if (winCGIOutputFile) *winCGIOutputFile = output;
        return TWebApplicationKind::WinCGI;
    }
    return TWebApplicationKind::None;
}

bool IsWebApplication(HMODULE module) { return GetWebApplicationKind(module) != TWebApplicationKind::None; }

bool IsGUIApplication(HMODULE module) { return !IsWebApplication(module) && !IsConsoleProgram(); }

TWebRequest WebRequestOf(HMODULE module, DWORD threadID) {
    TWebRequest request;
    request.Kind = GetWebApplicationKind(module, &request.WinCGIOutputFile);
    if (request.Kind == TWebApplicationKind::ISAPI) {
        // The request that the crashing thread serves, with a copy of its page; a thread that
        // serves none leaves both empty. A WinCGI program gets only its output file name.
        request.ISAPI = ISAPIRequestOfThread(threadID);
        if (request.ISAPI) request.Output = request.ISAPI->Output();
    } else if (request.Kind == TWebApplicationKind::CGI) {
        request.Output = CGIOutput();
    }
    return request;
}

std::string BuildHTMLPage(std::string_view htmlTemplate, std::string_view body, std::string_view title,
                          uint32_t pageId) {
    std::string page;
    // Each run of control characters becomes one space, so "a\r\n\tb" gives "a b"; the result is
    // then trimmed of spaces.
    for (size_t i = 0; i < htmlTemplate.size();) {
        if (static_cast<unsigned char>(htmlTemplate[i]) < 32) {
            page += ' ';
            while (i < htmlTemplate.size() && static_cast<unsigned char>(htmlTemplate[i]) < 32) ++i;
        } else {
            page += htmlTemplate[i++];
        }
    }
    const size_t first = page.find_first_not_of(' ');
    page = first == std::string::npos ? std::string() : page.substr(first, page.find_last_not_of(' ') - first + 1);
    // A template that is blank after that falls back to the options' default template.
    if (page.empty()) return BuildHTMLPage(TRavelinOptionValues().HTMLTemplate, body, title, pageId);

    std::string lower = Lower(page);
    // Only the first placeholder, in any case, is set to the exact spelling. The same length keeps
    // the positions in `lower` matching `page`. The loop below matches only the exact spelling.
    if (const size_t tag = lower.find(Lower(kBodyTag)); tag != std::string::npos) {
        page.replace(tag, std::size(kBodyTag) - 1, kBodyTag);
    }
    const size_t titleOpen = lower.find("<title>");
    // A title is put in front unless a "<title>" is followed somewhere by "</title>".
    if (titleOpen == std::string::npos || lower.find("</title>", titleOpen) == std::string::npos) {
        page = "<title>" + std::string(title) + "</title>" + page;
    }
    std::string result;
    size_t at = 0;
    // Every exact placeholder gets the body. The body goes into `result`, not into `page`, so a
    // placeholder inside the body is never replaced.
    for (size_t tag; (tag = page.find(kBodyTag, at)) != std::string::npos; at = tag + std::size(kBodyTag) - 1) {
        result.append(page, at, tag - at);
        result += body;
    }
    result.append(page, at);
    char comment[40];
    // pageId 0x1A2B gives "<!-- ... ID: 00001A2B -->"; the eight hex digits always fit the 40-byte
    // buffer.
    std::snprintf(comment, sizeof comment, "<!-- Ravelin ID: %08X -->", pageId);
    return result + comment;
}

std::string GetHTMLErrorPage(std::string_view text, bool withOkButton, std::string_view htmlTemplate,
                             std::string_view title) {
    std::string body = TextToHTML(text);
    if (withOkButton) body += kHTMLOkButton;
    // Each page gets a fresh random ID.
    return BuildHTMLPage(htmlTemplate, body, title, RandomPageId());
}

bool WriteWebErrorPage(const TWebRequest& request, std::string_view page, std::string& failure) {
    switch (request.Kind) {
        case TWebApplicationKind::ISAPI: {
            if (!request.ISAPI) {
                failure = "ISAPI: ServerECB = nil";
                return false;
            }
            // InterlockedExchange returns the old value, so a second call while a page is being
            // written, such as one from a fault inside the server's callbacks, fails at once.
            if (InterlockedExchange(&writingISAPIPage, 1) != 0) {
                failure = "ISAPI: the error page is being written already.";
                return false;
            }
            bool wrote = false;
            // Answer runs this under the request's lock. It writes through the server's own
            // WriteClient, so the page is not kept as the extension's output. The header text
            // travels in the data-type argument, where HSE_REQ_SEND_RESPONSE_HEADER reads it.
            const bool served = request.ISAPI->Answer([&](EXTENSION_CONTROL_BLOCK& block, TWriteClient writeClient) {
                block.dwHttpStatusCode = 200;
                std::string status = "200 Error";
                std::string headers = Headers(false, page.size());
                DWORD statusSize = static_cast<DWORD>(status.size());
                // Refused when the extension sent its headers already; the
                // page still reaches the visitor, after what was sent.
                block.ServerSupportFunction(block.ConnID, HSE_REQ_SEND_RESPONSE_HEADER, status.data(), &statusSize,
                                            reinterpret_cast<LPDWORD>(headers.data()));
                DWORD bytes = static_cast<DWORD>(page.size());
                // The lambda returns true whatever the write did, so `served` tells a request that
                // was over from a write that failed.
                wrote = writeClient(block.ConnID, const_cast<char*>(page.data()), &bytes, 0) != FALSE;
                return true;
            });
            // Cleared once Answer returns, served or not, so a later request can write its page.
            InterlockedExchange(&writingISAPIPage, 0);
            if (!served) failure = "ISAPI: the request was over before its error page was written.";
            else if (!wrote) failure = "ISAPI: Cannot write the error page.";
            return wrote;
        }
        case TWebApplicationKind::CGI: {
            const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
            // Once the program's own header block is over, headers of ours
            // would show as text of its page.
            const bool withHeaders = !request.Output.HeaderBlockEnded();
            // Written through the system's WriteFile, so the page is not kept as the program's
            // output. When the program's own header block has ended, only the page is written.
            if ((withHeaders && !WriteAll(output, Headers(true, page.size()))) || !WriteAll(output, page)) {
                failure = "CGI: Cannot write in the ouput file.";
                return false;
            }
            return true;
        }
        case TWebApplicationKind::WinCGI: {
            // OPEN_ALWAYS creates the file or opens it at its start. SetEndOfFile then cuts off
            // any of the program's earlier output that lies past the page.
            framework::UniqueFileHandle file(CreateFileW(framework::Cp936ToWide(request.WinCGIOutputFile).c_str(),
                                                         GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                         OPEN_ALWAYS, 0, nullptr));
            if (!file || !WriteAll(file.get(), Headers(true, page.size())) || !WriteAll(file.get(), page) ||
                !SetEndOfFile(file.get())) {
                failure = "WinCGI: Cannot write in the output file " + request.WinCGIOutputFile + ".";
                return false;
            }
            return true;
        }
        // A program that is no web program gets no page and the failure text below.
        case TWebApplicationKind::None: break;
    }
    failure = "No web application.";
    return false;
}

}  // namespace crashreport
