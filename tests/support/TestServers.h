#pragma once

// The HTTP servers that tests/servers/run_with_servers.py starts around a
// test program, and the package tree they serve.

#include "tests/support/TestFiles.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

// A variable of the environment that run_with_servers.py sets; the test
// fails (throws) when it is missing.
std::string ServerEnvironment(const char* name);

std::string NginxUrl();         // http://127.0.0.1:<port>
// nginx over HTTPS, with a certificate for 127.0.0.1 whose DER copy lies in
// TrustedRootsFolder(), and with a self-signed one for another name.
std::string NginxHttpsUrl();
std::string UntrustedHttpsUrl();
std::wstring TrustedRootsFolder();
std::string FaultServerUrl();   // http://127.0.0.1:<port>
std::string ClosedPortUrl();    // a loopback port nobody listens on
std::wstring PackagesFolder();  // what both servers serve
// A fresh, empty folder for one test's downloads.
std::wstring NewScratchFolder(const std::wstring& name);

// `size` bytes that differ from file to file with `seed`.
std::string PackageBytes(size_t size, uint32_t seed);
// Writes a file under the served tree at a URL path ("//a/b" = "/a/b").
void ServeFile(const std::string& urlPath, const std::string& bytes);
// The file's bytes as the servers hold them now.
std::string ServedFile(const std::string& urlPath);
// The validator (ETag, else Last-Modified) the fault server names for it.
std::string ServerValidator(const std::string& urlPath);


// The fault server's controls (see tests/servers/fault_server.py).
class FaultServer {
public:
    static void Reset();
    // times < 0: every request; the fault starts after `after` requests
    // answered soundly, and strikes only requests of `method` when given.
    // `urlPath` "*" is every path.
    static void SetFault(const std::string& urlPath, const std::string& mode, const std::string& value = "0",
                         int times = -1, int after = 0, const std::string& method = "");
    // How every file is served until the next reset: with or without an
    // ETag and a Last-Modified date, and with If-Range honoured or ignored.
    static void Serve(bool validators, bool honourIfRange);
    // Every request since the last reset: "METHOD RAW-PATH VERSION RANGE".
    static std::vector<std::string> Log();
};

}  // namespace testing_support
