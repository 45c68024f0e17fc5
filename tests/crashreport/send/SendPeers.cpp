/*
 * Reads the ports and the record folder that the peer launcher publishes through the server
 * environment, and gives tests their way into that folder. Every file access goes through
 * RecordPath, so control files written by SetControl and records read back by ReadRecord,
 * RecordFiles and RecordedRequests all sit under the one folder the peers share with this program.
 */
#include "tests/crashreport/send/SendPeers.h"

#include "framework/CodePage.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestServers.h"

#include <windows.h>

#include <algorithm>

namespace crashreport::testing {
namespace {

// std::stoul throws when the variable does not start with a number, and the cast keeps only the
// low 16 bits of a larger value.
uint16_t Port(const char* name) {
    return static_cast<uint16_t>(std::stoul(testing_support::ServerEnvironment(name)));
}

}  // namespace

uint16_t SmtpPort() { return Port("ALDENFOR_SEND_SMTP"); }
uint16_t ScriptedSmtpPort() { return Port("ALDENFOR_SEND_SMTP_SCRIPTED"); }
uint16_t DnsPort() { return Port("ALDENFOR_SEND_DNS"); }
uint16_t ClosedPort() { return Port("ALDENFOR_SEND_CLOSED"); }
uint16_t HttpPort() { return Port("ALDENFOR_SEND_HTTP"); }
uint16_t Http2Port() { return Port("ALDENFOR_SEND_HTTP2"); }
uint16_t HttpsPort() { return Port("ALDENFOR_SEND_HTTPS"); }
uint16_t HttpsUntrustedPort() { return Port("ALDENFOR_SEND_HTTPS_UNTRUSTED"); }
uint16_t HttpsWrongNamePort() { return Port("ALDENFOR_SEND_HTTPS_WRONG_NAME"); }
uint16_t ProxyPort() { return Port("ALDENFOR_SEND_PROXY"); }
uint16_t Proxy2Port() { return Port("ALDENFOR_SEND_PROXY2"); }
uint16_t MantisPort() { return Port("ALDENFOR_SEND_MANTIS"); }
uint16_t BugzillaPort() { return Port("ALDENFOR_SEND_BUGZILLA"); }
uint16_t FogBugzPort() { return Port("ALDENFOR_SEND_FOGBUGZ"); }
uint16_t FtpPort() { return Port("ALDENFOR_SEND_FTP"); }

std::string DnsServer() { return "127.0.0.1:" + std::to_string(DnsPort()); }

// The folder is decoded from UTF-8, and `name` is joined after a backslash unchecked, so it may
// name a file in a sub-folder.
std::wstring RecordPath(const std::wstring& name) {
    return framework::Utf8ToWide(testing_support::ServerEnvironment("ALDENFOR_SEND_RECORD")) + L"\\" + name;
}

void SetControl(const std::wstring& name, const std::string& text) {
    testing_support::WriteWholeFile(RecordPath(name), text);
}

std::string ReadRecord(const std::wstring& name) {
    // A missing file gives an empty string without reading, so a missing file and an empty one
    // look the same to callers.
    if (GetFileAttributesW(RecordPath(name).c_str()) == INVALID_FILE_ATTRIBUTES) return {};
    return testing_support::ReadWholeFile(RecordPath(name));
}

std::vector<std::wstring> RecordFiles(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    // The wildcard lists the folder's entries. Directories, "." and ".." among them, are skipped,
    // and a missing folder gives an empty list.
    HANDLE search = FindFirstFileW(RecordPath(folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    // Sorting makes the result independent of the order in which the file system enumerates the
    // entries.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<RecordedRequest> RecordedRequests(const std::wstring& recorder) {
    std::vector<RecordedRequest> requests;
    // Requests are numbered 1, 2, 3… as n.json with n.body. The loop stops at the first missing or
    // empty description, so with 1, 2 and 4 present only two come back.
    for (int n = 1;; ++n) {
        const std::wstring base = recorder + L"\\" + std::to_wstring(n);
        const std::string description = ReadRecord(base + L".json");
        if (description.empty()) break;
        // A missing body file reads as an empty body.
        requests.push_back({description, ReadRecord(base + L".body")});
    }
    return requests;
}

}  // namespace crashreport::testing
