#pragma once

// The peers that tests/servers/run_with_send_peers.py starts around this
// test program, the folder they record into, and the control files that
// script their faults.

#include <cstdint>
#include <string>
#include <vector>

namespace crashreport::testing {

uint16_t SmtpPort();          // aiosmtpd with AUTH LOGIN/PLAIN
uint16_t ScriptedSmtpPort();  // the misbehaving SMTP server
uint16_t DnsPort();           // the DNS stub (UDP)
uint16_t ClosedPort();        // nobody listens there
uint16_t HttpPort();          // the upload recorder
uint16_t Http2Port();         // a second recorder: another site
// The upload recorder behind TLS, with a certificate for 127.0.0.1 that this
// program's Wine prefix trusts while it runs (TrustedTestRoots.cpp).
uint16_t HttpsPort();
uint16_t HttpsUntrustedPort();  // one whose certificate nobody trusts
uint16_t HttpsWrongNamePort();  // one with a trusted certificate for another name
uint16_t ProxyPort();         // a proxy that demands credentials
// Another such proxy, on 127.0.0.2: WinINet keeps the credentials a proxy
// accepted for the rest of the process, by host.
uint16_t Proxy2Port();
uint16_t FtpPort();           // pyftpdlib
// The bug-tracker stand-ins (tests/servers/tracker_standins.py).
uint16_t MantisPort();
uint16_t BugzillaPort();
uint16_t FogBugzPort();
inline constexpr char kTrackerUser[] = "reporter";
inline constexpr char kTrackerPassword[] = "tracker pass";
inline constexpr char kTrackerProject[] = "Crash Reports";
inline constexpr char kTrackerCategory[] = "Crashes";

// The DNS stub as a server entry of ResolveMXRecord.
std::string DnsServer();

// The user and password the SMTP peer accepts.
inline constexpr char kSmtpUser[] = "reporter";
inline constexpr char kSmtpPassword[] = "Pa55:word with blanks";

inline constexpr char kProxyUser[] = "proxyuser";
inline constexpr char kProxyPassword[] = "proxy secret";
inline constexpr char kFtpUser[] = "uploader";
inline constexpr char kFtpPassword[] = "ftp-Secret";

// One request an upload recorder kept: its JSON description (method, path,
// headers) and its body bytes.
struct RecordedRequest {
    std::string description;
    std::string body;
};
// The requests a recorder ("http", "https") has kept, in order.
std::vector<RecordedRequest> RecordedRequests(const std::wstring& recorder);

// A file in the record folder (`name` may hold "\").
std::wstring RecordPath(const std::wstring& name);
// Writes a control file (e.g. "smtp-script.txt", "dns-mode.txt").
void SetControl(const std::wstring& name, const std::string& text);
// The whole file, or '' when it is missing.
std::string ReadRecord(const std::wstring& name);
// The files of a record sub-folder, by name.
std::vector<std::wstring> RecordFiles(const std::wstring& folder);

}  // namespace crashreport::testing
