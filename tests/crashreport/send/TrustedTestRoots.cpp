// Makes this test program's Wine prefix trust the certificates the HTTPS
// recorders of this run carry (tests/servers/web_peers.py leaves their DER
// copies in <record>\trusted-roots), before the first HTTPS request of the
// program, and forgets them when the tests end (tests/support/TrustedRoots.h).
#include "tests/crashreport/send/SendPeers.h"
#include "tests/support/TrustedRoots.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace crashreport::testing {
namespace {

class TrustedTestRoots : public ::testing::Environment {
public:
    void SetUp() override {
        for (const std::wstring& file : RecordFiles(L"trusted-roots")) {
            const std::wstring key = testing_support::TrustRootCertificate(ReadRecord(L"trusted-roots\\" + file));
            ASSERT_FALSE(key.empty()) << "not trusted: trusted-roots\\" << std::string(file.begin(), file.end());
            added_.push_back(key);
        }
    }

    void TearDown() override {
        for (const std::wstring& key : added_) testing_support::ForgetRootCertificate(key);
    }

private:
    std::vector<std::wstring> added_;
};

[[maybe_unused]] ::testing::Environment* const kTrustedTestRoots =
    ::testing::AddGlobalTestEnvironment(new TrustedTestRoots);

}  // namespace
}  // namespace crashreport::testing
