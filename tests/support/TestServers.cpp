/*
 * Gives tests the servers that run_with_servers.py starts. Their addresses and folders come from
 * environment variables. Files are served by writing them under the packages folder. The fault
 * server is steered by GET requests to its /_control/ path, and each answer body is gathered in
 * memory.
 */
#include "tests/support/TestServers.h"

#include "framework/CodePage.h"
#include "framework/FileSystem.h"
#include "framework/WinInetHttpClient.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>

namespace testing_support {
namespace {

// Appends each chunk of a response body to text in arrival order, accepting every chunk.
class StringSink : public framework::HttpBodySink {
public:
    void Begin(const framework::HttpResponse&) override {}
    bool Write(std::span<const std::byte> bytes) override {
        text.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return true;
    }
    std::string text;
};

// A fresh client for each call; the request is appended as given, so callers escape its values
// themselves.
std::string Control(const std::string& request) {
    framework::WinInetHttpClient client;
    StringSink sink;
    client.Get(FaultServerUrl() + "/_control/" + request, sink);
    return sink.text;
}

// Percent-encodes every byte except letters, digits, '-', '_' and '.': a space (0x20) becomes %20,
// a '/' (0x2F) becomes %2F.
std::string Escape(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string escaped;
    for (unsigned char c : text) {
        if (isalnum(c) || c == '-' || c == '_' || c == '.') {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += kHex[c >> 4];
            escaped += kHex[c & 15];
        }
    }
    return escaped;
}

}  // namespace

std::string ServerEnvironment(const char* name) {
    char value[1024];
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    // Zero means unset or empty; a result at least the buffer size is the size needed, so values
    // of 1024 characters or more are refused too.
    if (length == 0 || length >= sizeof(value)) {
        throw std::runtime_error(std::string(name) + " is not set: run the test through run_with_servers.py");
    }
    return std::string(value, length);
}

std::string NginxUrl() { return ServerEnvironment("ALDENFOR_TEST_NGINX"); }
std::string NginxHttpsUrl() { return ServerEnvironment("ALDENFOR_TEST_NGINX_HTTPS"); }
std::string UntrustedHttpsUrl() { return ServerEnvironment("ALDENFOR_TEST_NGINX_HTTPS_UNTRUSTED"); }
std::wstring TrustedRootsFolder() {
    return framework::Utf8ToWide(ServerEnvironment("ALDENFOR_TEST_TRUSTED_ROOTS"));
}
std::string FaultServerUrl() { return ServerEnvironment("ALDENFOR_TEST_FAULTS"); }
std::string ClosedPortUrl() { return ServerEnvironment("ALDENFOR_TEST_CLOSED"); }
std::wstring PackagesFolder() { return framework::Utf8ToWide(ServerEnvironment("ALDENFOR_TEST_PACKAGES")); }

std::wstring NewScratchFolder(const std::wstring& name) {
    // Shared by all threads, so the name "dl" gives dl-1, dl-2 and so on in call order within one
    // run.
    static std::atomic<int> counter{0};
    const std::wstring folder = framework::Utf8ToWide(ServerEnvironment("ALDENFOR_TEST_SCRATCH")) + L"\\" +
                                name + L"-" + std::to_wstring(++counter);
    if (!framework::ForceDirectories(folder)) throw std::runtime_error("cannot make a scratch folder");
    return folder;
}

std::string PackageBytes(size_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    // The same size and seed always give the same bytes: the seed is multiplied once, then each
    // byte is the top 8 bits of a 32-bit linear congruential step that wraps at 2^32.
    uint32_t state = seed * 2654435761u + 1;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

namespace {

// Each byte becomes one wide character as it is, and a run of slashes becomes one backslash, so
// "//a/b" and "/a/b" name the same file.
std::wstring ServedPath(const std::string& urlPath) {
    std::wstring path = PackagesFolder();
    for (char c : urlPath) {
        if (c != '/') {
            path += static_cast<wchar_t>(static_cast<unsigned char>(c));
        } else if (path.back() != L'\\') {
            path += L'\\';
        }
    }
    return path;
}

}  // namespace

void ServeFile(const std::string& urlPath, const std::string& bytes) {
    const std::wstring path = ServedPath(urlPath);
    framework::ForceDirectories(framework::ExtractFilePath(path));
    WriteWholeFile(path, bytes);
}

std::string ServedFile(const std::string& urlPath) { return ReadWholeFile(ServedPath(urlPath)); }

std::string ServerValidator(const std::string& urlPath) {
    framework::WinInetHttpClient client;
    return framework::ValidatorOf(client.Head(FaultServerUrl() + urlPath));
}

void FaultServer::Reset() { Control("reset"); }

void FaultServer::SetFault(const std::string& urlPath, const std::string& mode, const std::string& value, int times,
                           int after, const std::string& method) {
    // Path and value are escaped, mode and method go as given; times and after are sent only when
    // they differ from the defaults.
    std::string request = "fault?path=" + Escape(urlPath) + "&mode=" + mode + "&value=" + Escape(value);
    if (times >= 0) request += "&times=" + std::to_string(times);
    if (after > 0) request += "&after=" + std::to_string(after);
    if (!method.empty()) request += "&method=" + method;
    Control(request);
}

void FaultServer::Serve(bool validators, bool honourIfRange) {
    Control(std::string("server?validators=") + (validators ? "on" : "off") +
            "&if_range=" + (honourIfRange ? "honour" : "ignore"));
}

std::vector<std::string> FaultServer::Log() {
    std::vector<std::string> lines;
    const std::string text = Control("log");
    size_t start = 0;
    // Only lines ended by a newline are kept; text after the last newline is dropped.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

}  // namespace testing_support
