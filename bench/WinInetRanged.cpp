// wininet-ranged <output folder> <file URL>...
//
// The download worker's plain peer: the files through WinINet alone, each
// as the worker fetches it (a HEAD for its size, then the worker's ranged
// requests, PieceRange) on one connection, read in blocks of the worker's
// largest read and written to a file of the same name in the folder as they
// come; no progress, no checks of the answers beyond their status, no
// flushing. Prints the seconds from the first request to the last complete
// file.
#include "framework/CodePage.h"
#include "framework/UniqueHandle.h"
#include "framework/WinInetHttpClient.h"
#include "installer/PackageFiles.h"

#include <windows.h>
#include <wininet.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Each InternetReadFile asks for this many bytes, and Download sizes the shared block to it, so a
// read always fits the block.
constexpr DWORD kReadSize = framework::kLargestHttpRead;
constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                                INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES | INTERNET_FLAG_NO_UI |
                                INTERNET_FLAG_NO_AUTO_REDIRECT;

// Returns the counter's absolute time in seconds; only the difference between two calls is
// meaningful.
double Seconds() {
    LARGE_INTEGER counter;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Reads GetLastError when it throws, so it must run right after the failing call, before any other
// API call.
[[noreturn]] void Fail(const char* call) {
    throw std::runtime_error(std::string(call) + " failed with " + std::to_string(GetLastError()));
}

using framework::UniqueFileHandle;
using framework::UniqueInternetHandle;

// A request on the connection whose answer has status `expected`.
UniqueInternetHandle Send(HINTERNET connection, const wchar_t* verb, const std::wstring& path, const std::wstring& headers,
               DWORD expected) {
    // The handle is owned at once, so the throws below still close the request.
    UniqueInternetHandle request(
        HttpOpenRequestW(connection, verb, path.c_str(), L"HTTP/1.1", nullptr, nullptr, kRequestFlags, 0));
    if (!request) Fail("HttpOpenRequestW");
    if (!HttpSendRequestW(request.get(), headers.empty() ? nullptr : headers.c_str(), static_cast<DWORD>(headers.size()),
                          nullptr, 0)) {
        Fail("HttpSendRequestW");
    }
    DWORD status = 0;
    DWORD size = sizeof(status);
    // A failed status query leaves status at 0, so it throws "unexpected answer 0", as does any
    // status other than `expected`.
    if (!HttpQueryInfoW(request.get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) ||
        status != expected) {
        throw std::runtime_error("unexpected answer " + std::to_string(status));
    }
    return request;
}

// The header is read as text. The size is in bytes, so the 32 wide characters fit. A missing
// Content-Length makes the query fail, and text that isn't numeric parses to 0.
int64_t ContentLength(HINTERNET request) {
    wchar_t text[32] = {};
    DWORD size = sizeof(text);
    if (!HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH, text, &size, nullptr)) Fail("HttpQueryInfoW");
    return _wtoi64(text);
}

// Setting a nonzero path length with a null pointer makes InternetCrackUrlW point lpszUrlPath into
// `url` itself, so the path is copied out of `url`. The host is copied into the local buffer.
std::wstring PathOf(const std::wstring& url, std::wstring& host, INTERNET_PORT& port) {
    wchar_t hostName[INTERNET_MAX_HOST_NAME_LENGTH + 1] = {};
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = hostName;
    parts.dwHostNameLength = INTERNET_MAX_HOST_NAME_LENGTH + 1;
    parts.dwUrlPathLength = 1;
    if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) Fail("InternetCrackUrlW");
    host = hostName;
    port = parts.nPort;
    return std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength);
}

// CREATE_ALWAYS truncates an existing file before the HEAD request is sent. A size of 0 leaves an
// empty file and makes no GET.
void Fetch(HINTERNET connection, const std::wstring& path, const std::wstring& outputPath, std::vector<char>& block) {
    UniqueFileHandle output(CreateFileW(outputPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output) Fail("CreateFileW");
    const int64_t fileSize = ContentLength(Send(connection, L"HEAD", path, L"", 200).get());
    int64_t held = 0;
    // `held` counts the bytes actually written, so each PieceRange request starts where the
    // previous answer ended.
    while (held < fileSize) {
        const std::wstring range = L"Range: bytes=" + framework::Cp936ToWide(installer::PieceRange(held, fileSize)) +
                                   L"\r\n";
        const UniqueInternetHandle request = Send(connection, L"GET", path, range, 206);
        for (;;) {
            DWORD got = 0;
            if (!InternetReadFile(request.get(), block.data(), kReadSize, &got)) Fail("InternetReadFile");
            // A successful read of zero bytes marks the end of this request's body.
            if (got == 0) break;
            DWORD written = 0;
            if (!WriteFile(output.get(), block.data(), got, &written, nullptr) || written != got) Fail("WriteFile");
            held += got;
        }
    }
}

double Download(const std::wstring& folder, const std::vector<std::wstring>& urls) {
    std::wstring host;
    INTERNET_PORT port = 0;
    // Only the first URL's host and port are used to open the connection; later URLs go over that
    // connection.
    PathOf(urls.front(), host, port);
    const UniqueInternetHandle session(
        InternetOpenW(L"AldenforBench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!session) Fail("InternetOpenW");
    const UniqueInternetHandle connection(
        InternetConnectW(session.get(), host.c_str(), port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) Fail("InternetConnectW");

    std::vector<char> block(kReadSize);
    // The session and connection are opened before the clock starts, so their setup is not
    // counted.
    const double started = Seconds();
    for (const std::wstring& url : urls) {
        const std::wstring path = PathOf(url, host, port);
        // The file name is the text after the path's last '/': "/pkg/data.bin" becomes
        // <folder>\data.bin.
        Fetch(connection.get(), path, folder + L"\\" + path.substr(path.find_last_of(L'/') + 1), block);
    }
    return Seconds() - started;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fputs("usage: wininet-ranged <output folder> <file URL>...\n", stderr);
        return 2;
    }
    // Any failure inside Download ends as a thrown exception here, which exits with status 1 after
    // the message.
    try {
        std::printf("seconds %.6f\n", Download(argv[1], std::vector<std::wstring>(argv + 2, argv + argc)));
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "wininet-ranged: %s\n", error.what());
        return 1;
    }
}
