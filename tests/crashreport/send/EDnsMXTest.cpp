#include "crashreport/report/EDnsMX.h"
#include "crashreport/report/ESocketsClient.h"
#include "crashreport/report/ESocketsUnit.h"
#include "framework/ByteReader.h"
#include "tests/crashreport/send/SendPeers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

namespace crashreport {
namespace {

using ::testing::HasSubstr;

std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values) bytes += static_cast<char>(value);
    return bytes;
}

const std::string kQuestion = Bytes({7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o', 'm', 0, 0, 15, 0, 1});

// A reply to the query for example.com: header (identifier, flags, one
// question, `answers` answers), the question, then `answer` as it stands.
std::string Reply(const std::string& answer, int flags = 0x8180, int answers = 1, int id = 0x4141) {
    return Bytes({id >> 8, id & 0xFF, flags >> 8, flags & 0xFF, 0, 1, 0, answers, 0, 0, 0, 0}) + kQuestion + answer;
}

// An answer whose name points at the question, of `type`, with `data`.
std::string Answer(int type, const std::string& data) {
    return Bytes({0xC0, 12, 0, type, 0, 1, 0, 0, 0, 60, 0, static_cast<int>(data.size())}) + data;
}

const std::string kMailData = Bytes({0, 10, 4, 'm', 'a', 'i', 'l', 0xC0, 12});  // mail.example.com

TEST(MXQueryTest, IsTheDatagramOfOneMXQuestion) {
    EXPECT_EQ(BuildMXQuery("example.com"), Bytes({0x41, 0x41, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}) + kQuestion);
    EXPECT_EQ(BuildMXQuery("example.com."), BuildMXQuery("example.com"));
    for (const std::string& bad : {std::string(), std::string("a..b"), std::string(".a"), std::string(64, 'a')}) {
        EXPECT_THROW(BuildMXQuery(bad), ERavelinSocketError) << bad;
    }
}

TEST(MXReplyTest, NamesTheFirstAnswersExchangerOrNothing) {
    const std::string good = Reply(Answer(15, kMailData));
    const std::string loopData = Bytes({0, 10, 0xC0, 29 + 12 + 2});  // points at itself
    const struct {
        const char* name;
        std::string reply;
        const char* host;
    } cases[] = {
        {"compressed exchanger", good, "mail.example.com"},
        {"uncompressed answer name", Reply(Bytes({7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o', 'm', 0, 0, 15, 0, 1,
                                                  0, 0, 0, 60, 0, 9}) + kMailData),
         "mail.example.com"},
        {"A record read as MX", Reply(Answer(1, Bytes({0, 10, 3, 'x', 'y', 'z', 0}))), "xyz"},
        {"another identifier", Reply(Answer(15, kMailData), 0x8180, 1, 0x1234), ""},
        {"not a reply", Reply(Answer(15, kMailData), 0x0100), ""},
        {"name error", Reply("", 0x8183, 0), ""},
        {"no answer", Reply("", 0x8180, 0), ""},
        {"truncated in the name", good.substr(0, good.size() - 3), ""},
        {"truncated in the header", good.substr(0, 7), ""},
        {"pointer to itself", Reply(Answer(15, loopData)), ""},
        {"pointer forward", Reply(Answer(15, Bytes({0, 10, 0xC0, 200}))), ""},
        {"label past the data", Reply(Answer(15, Bytes({0, 10, 60, 'a', 0}))), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseMXReply(framework::AsBytes(c.reply)), c.host) << c.name;
}

TEST(MXReplyTest, MailDomainIsTheTextAfterTheFirstAt) {
    EXPECT_EQ(MailDomain("user@example.com"), "example.com");
    EXPECT_EQ(MailDomain("a@b@c"), "b@c");
    EXPECT_EQ(MailDomain("example.com"), "example.com");
}

class ResolveMXTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeESockets(); }
    static void TearDownTestSuite() { FinalizeESockets(); }
};

TEST_F(ResolveMXTest, AsksTheDNSServerForTheRecipientsDomain) {
    testing::SetControl(L"dns-mode.txt", "mx mx1.example.org");
    const std::string before = testing::ReadRecord(L"dns-queries.log");
    EXPECT_EQ(ResolveMXRecord("someone@example.com", 3000, {testing::DnsServer()}), "mx1.example.org");
    std::string expected;
    for (unsigned char c : BuildMXQuery("example.com")) {
        static const char kHex[] = "0123456789abcdef";
        expected += kHex[c >> 4];
        expected += kHex[c & 15];
    }
    EXPECT_EQ(testing::ReadRecord(L"dns-queries.log").substr(before.size()), expected + "\n");
    EXPECT_EQ(ResolveMXRecord("example.com", 3000, {testing::DnsServer()}), "mx1.example.org");
}

TEST_F(ResolveMXTest, ABadOrMissingAnswerIsAnErrorWithinTheTimeout) {
    for (const char* mode : {"truncated", "loop", "nxdomain", "wrong-id", "silent"}) {
        testing::SetControl(L"dns-mode.txt", mode);
        const DWORD start = GetTickCount();
        try {
            ResolveMXRecord("someone@example.com", 600, {testing::DnsServer()});
            ADD_FAILURE() << mode << ": resolved";
        } catch (const ERavelinSocketError& error) {
            EXPECT_THAT(error.what(), HasSubstr("Cannot resolve the \"example.com\" MX record.")) << mode;
        }
        // Three tries of (600 + 150) / 3 + 100 x try milliseconds at most.
        EXPECT_LT(GetTickCount() - start, 2500u) << mode;
    }
}

TEST_F(ResolveMXTest, GoesOnToTheNextServer) {
    testing::SetControl(L"dns-mode.txt", "mx 127.0.0.1");
    const std::string closed = "127.0.0.1:" + std::to_string(testing::ClosedPort());
    EXPECT_EQ(ResolveMXRecord("a@example.com", 600, {closed, testing::DnsServer()}), "127.0.0.1");
}

TEST(DNSServersTest, EndWithTheFallbackAndHoldNoEmptyAddress) {
    const std::vector<std::string> servers = GetDNSServers();
    ASSERT_FALSE(servers.empty());
    EXPECT_EQ(servers.back(), kFallbackDNSServer);
    for (const std::string& server : servers) EXPECT_NE(server, "0.0.0.0");
}

}  // namespace
}  // namespace crashreport
