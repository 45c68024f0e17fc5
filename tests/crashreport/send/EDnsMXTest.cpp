/*
 * Tests the MX lookup: building the query datagram, parsing replies against the query that was
 * sent, taking the mail domain from an address, and resolving through a local DNS stub whose
 * behaviour is set by writing a mode into dns-mode.txt. Bytes, Reply and Answer build raw DNS
 * messages by hand, so each parser case changes one part of a good reply to kQuery. ParseMXReply
 * gives an empty optional for a datagram that is not a reply to the query. It gives an empty
 * string for a reply that is ours but names no usable exchanger. ResolveMXTest starts the socket
 * layer once around its cases.
 */
#include "crashreport/send/EDnsMX.h"
#include "crashreport/send/ESocketsClient.h"
#include "crashreport/send/ESocketsUnit.h"
#include "framework/ByteReader.h"
#include "tests/crashreport/send/SendPeers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

namespace crashreport {
namespace {

using ::testing::HasSubstr;

// Each int keeps only its low 8 bits as one byte, so values from 0 to 255 map straight across,
// e.g. 0xC0 becomes byte 0xC0.
std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (int value : values) bytes += static_cast<char>(value);
    return bytes;
}

// The name as length-prefixed labels ending in a zero byte, then two-byte type 15 and class 1: 17
// bytes in all.
const std::string kQuestion = Bytes({7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o', 'm', 0, 0, 15, 0, 1});
// A 12-byte header with identifier 0x4141, flag bytes 1 and 0, one question and no answers.
const std::string kQuery = Bytes({0x41, 0x41, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0}) + kQuestion;

// A reply to kQuery: header (identifier, flags, `questions` questions,
// `answers` answers), `question`, then `answers` as they stand.
std::string Reply(const std::string& answers, int flags = 0x8180, int count = 1, int id = 0x4141,
                  const std::string& question = kQuestion, int questions = 1) {
    // Two-byte fields are written high byte first, e.g. flags 0x8180 as 0x81, 0x80. The questions
    // and answer counts fill only the low byte, so they must stay below 256.
    return Bytes({id >> 8, id & 0xFF, flags >> 8, flags & 0xFF, 0, questions, 0, count, 0, 0, 0, 0}) + question +
           answers;
}

// An answer whose name points at the question, of `type` and `recordClass`,
// with `data`.
std::string Answer(int type, const std::string& data, int recordClass = 1) {
    // The name is the pointer 0xC0 12. Offset 12 is the first byte after the header, where the
    // question name starts. The TTL is 60, and the data length takes one byte, so data must stay
    // under 256 bytes.
    return Bytes({0xC0, 12, 0, type, 0, recordClass, 0, 0, 0, 60, 0, static_cast<int>(data.size())}) + data;
}

// Preference 10 comes before the exchanger name.
const std::string kMailData = Bytes({0, 10, 4, 'm', 'a', 'i', 'l', 0xC0, 12});  // mail.example.com

TEST(MXQueryTest, IsTheDatagramOfOneMXQuestion) {
    EXPECT_EQ(BuildMXQuery("example.com", 0x4141), kQuery);
    // The identifier fills the first two bytes, high byte first.
    EXPECT_EQ(BuildMXQuery("example.com", 0xBEEF).substr(0, 2), "\xBE\xEF");
    // A trailing dot gives the same datagram as the name without it.
    EXPECT_EQ(BuildMXQuery("example.com.", 1), BuildMXQuery("example.com", 1));
    // An empty name, an empty label, a leading dot and a 64-byte label are each rejected.
    for (const std::string& bad : {std::string(), std::string("a..b"), std::string(".a"), std::string(64, 'a')}) {
        EXPECT_THROW(BuildMXQuery(bad, 1), ERavelinSocketError) << bad;
    }
}

TEST(MXReplyTest, OnlyAReplyToTheQueryCountsAndOnlyItsNamesMXRecord) {
    const std::string good = Reply(Answer(15, kMailData));
    // Offsets: the 12-byte header plus the 17-byte question end at 29. The answer's name and fixed
    // fields take 12 more, so its data starts at 41. After the two-byte preference, the pointer
    // sits at 43 and names itself. The alias case points at 41 the same way, the start of the
    // first answer's data, mx-host.example.com.
    const std::string loopData = Bytes({0, 10, 0xC0, 29 + 12 + 2});  // points at itself
    const std::string otherQuestion = Bytes({4, 'e', 'v', 'i', 'l', 3, 'c', 'o', 'm', 0, 0, 15, 0, 1});
    const std::string upperQuestion = Bytes({7, 'E', 'X', 'A', 'M', 'P', 'L', 'E', 3, 'C', 'O', 'M', 0, 0, 15, 0, 1});
    // The first 14 bytes keep the name and the type's high byte. The three added bytes make type 1
    // and class 1.
    const std::string questionOfTypeA = kQuestion.substr(0, 14) + Bytes({1, 0, 1});
    // example.com is an alias of mx-host.example.com, whose MX record follows.
    const std::string alias = Answer(5, Bytes({7, 'm', 'x', '-', 'h', 'o', 's', 't', 0xC0, 12})) +
                              Bytes({0xC0, 41, 0, 15, 0, 1, 0, 0, 0, 60, 0, 9}) + kMailData;
    // Offset 20 is the "com" label of the question (12 + 1 + 7), so this owner name reads
    // evil.com.
    const std::string forOtherName = Bytes({4, 'e', 'v', 'i', 'l', 0xC0, 20, 0, 15, 0, 1, 0, 0, 0, 60, 0, 9}) +
                                     kMailData;
    // An empty optional marks a datagram taken as no reply to kQuery. An empty string marks a
    // reply to it with no usable exchanger.
    const std::optional<std::string> notOurs;
    const struct {
        const char* name;
        std::string reply;
        std::optional<std::string> host;
    } cases[] = {
        {"compressed exchanger", good, "mail.example.com"},
        {"uncompressed answer name", Reply(Bytes({7, 'e', 'x', 'a', 'm', 'p', 'l', 'e', 3, 'c', 'o', 'm', 0, 0, 15, 0, 1,
                                                  0, 0, 0, 60, 0, 9}) + kMailData),
         "mail.example.com"},
        {"question in other case", Reply(Answer(15, kMailData), 0x8180, 1, 0x4141, upperQuestion), "mail.EXAMPLE.COM"},
        {"an A record before the MX", Reply(Answer(1, Bytes({127, 0, 0, 1})) + Answer(15, kMailData), 0x8180, 2),
         "mail.example.com"},
        {"MX of the alias a CNAME names", Reply(alias, 0x8180, 2), "mail.example.com"},
        {"another identifier", Reply(Answer(15, kMailData), 0x8180, 1, 0x1234), notOurs},
        {"not a reply", Reply(Answer(15, kMailData), 0x0100), notOurs},
        {"another question", Reply(Answer(15, kMailData), 0x8180, 1, 0x4141, otherQuestion), notOurs},
        {"a question of type A", Reply(Answer(15, kMailData), 0x8180, 1, 0x4141, questionOfTypeA), notOurs},
        {"two questions", Reply(Answer(15, kMailData), 0x8180, 1, 0x4141, kQuestion + kQuestion, 2), notOurs},
        {"truncated in the header", good.substr(0, 7), notOurs},
        {"an A record alone", Reply(Answer(1, Bytes({0, 10, 3, 'x', 'y', 'z', 0}))), ""},
        {"an MX record of class CH", Reply(Answer(15, kMailData, 3)), ""},
        {"an MX record of another name", Reply(forOtherName), ""},
        {"name error", Reply("", 0x8183, 0), ""},
        {"no answer", Reply("", 0x8180, 0), ""},
        {"answer count beyond the answers", Reply(Answer(15, kMailData).substr(0, 11), 0x8180, 1), ""},
        {"truncated in the name", good.substr(0, good.size() - 3), ""},
        {"pointer to itself", Reply(Answer(15, loopData)), ""},
        {"pointer forward", Reply(Answer(15, Bytes({0, 10, 0xC0, 200}))), ""},
        {"label past the data", Reply(Answer(15, Bytes({0, 10, 60, 'a', 0}))), ""},
    };
    // The upper-case question case shows that the question is matched without regard to case, and
    // that the exchanger name is copied as the reply spells it.
    for (const auto& c : cases) {
        // Both datagrams are passed as byte views. The query is what the reply's identifier and
        // question are checked against.
        EXPECT_EQ(ParseMXReply(framework::AsBytes(c.reply), framework::AsBytes(kQuery)), c.host) << c.name;
    }
}

TEST(MXReplyTest, MailDomainIsTheTextAfterTheFirstAt) {
    EXPECT_EQ(MailDomain("user@example.com"), "example.com");
    // Only the first '@' splits the address, and text without '@' comes back whole.
    EXPECT_EQ(MailDomain("a@b@c"), "b@c");
    EXPECT_EQ(MailDomain("example.com"), "example.com");
}

class ResolveMXTest : public ::testing::Test {
protected:
    // The socket layer is started once before the suite and stopped after its last case.
    static void SetUpTestSuite() { InitializeESockets(); }
    static void TearDownTestSuite() { FinalizeESockets(); }
};

// The queries the DNS stub received after `before` bytes of its log.
std::vector<std::string> QueriesSince(size_t before) {
    std::vector<std::string> queries;
    // The log grows across cases, and `before` skips what earlier lookups wrote.
    const std::string log = testing::ReadRecord(L"dns-queries.log").substr(before);
    // Each line is one query. Text after the last newline is dropped.
    for (size_t start = 0, end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
        queries.push_back(log.substr(start, end - start));
    }
    return queries;
}

std::string Hex(const std::string& bytes) {
    // Lower-case digits, high nibble first, so byte 0xBE gives "be". This is the form the logged
    // queries are compared in.
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : bytes) {
        hex += kHex[c >> 4];
        hex += kHex[c & 15];
    }
    return hex;
}

TEST_F(ResolveMXTest, AsksTheDNSServerForTheRecipientsDomainUnderARandomIdentifier) {
    testing::SetControl(L"dns-mode.txt", "mx mx1.example.org");
    const size_t before = testing::ReadRecord(L"dns-queries.log").size();
    // An address, a bare domain and another address of the same domain must all reach the same
    // query.
    EXPECT_EQ(ResolveMXRecord("someone@example.com", 3000, {testing::DnsServer()}), "mx1.example.org");
    EXPECT_EQ(ResolveMXRecord("example.com", 3000, {testing::DnsServer()}), "mx1.example.org");
    EXPECT_EQ(ResolveMXRecord("other@example.com", 3000, {testing::DnsServer()}), "mx1.example.org");
    const std::vector<std::string> queries = QueriesSince(before);
    ASSERT_EQ(queries.size(), 3u);
    // The first 4 hex digits are the two identifier bytes. Identifier 0 is cut off here, leaving
    // the rest of the datagram, which every query must match.
    const std::string afterIdentifier = Hex(BuildMXQuery("example.com", 0)).substr(4);
    for (const std::string& query : queries) EXPECT_EQ(query.substr(4), afterIdentifier);
    const auto identifier = [&](size_t i) { return queries[i].substr(0, 4); };
    // Fails only when all three identifiers agree; two equal ones are tolerated.
    EXPECT_FALSE(identifier(0) == identifier(1) && identifier(1) == identifier(2)) << "three queries, one identifier";
}

TEST_F(ResolveMXTest, ForgedRepliesBeforeTheRealOneArePassedOver) {
    // The stub first sends replies under another identifier and for another
    // question, each naming evil.example, then the real one.
    testing::SetControl(L"dns-mode.txt", "spoofed mx.real.example");
    EXPECT_EQ(ResolveMXRecord("someone@example.com", 3000, {testing::DnsServer()}), "mx.real.example");
}

TEST_F(ResolveMXTest, ABadOrMissingAnswerIsAnErrorWithinTheTimeout) {
    // Each mode makes the stub answer badly or not at all. Every one must end in
    // ERavelinSocketError naming the domain.
    for (const char* mode : {"truncated", "loop", "nxdomain", "wrong-id", "not-mx", "silent"}) {
        testing::SetControl(L"dns-mode.txt", mode);
        const DWORD start = GetTickCount();
        try {
            ResolveMXRecord("someone@example.com", 600, {testing::DnsServer()});
            // Reached only when ResolveMXRecord returns instead of throwing.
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
    // The first server is a closed port and the answer comes from the second, so a failing server
    // is passed over.
    EXPECT_EQ(ResolveMXRecord("a@example.com", 600, {closed, testing::DnsServer()}), "127.0.0.1");
}

TEST(DNSServersTest, EndWithTheFallbackAndHoldNoEmptyAddress) {
    // Reads the machine's own DNS settings, so only the shape is checked: at least one server, the
    // fallback last, and no 0.0.0.0.
    const std::vector<std::string> servers = GetDNSServers();
    ASSERT_FALSE(servers.empty());
    EXPECT_EQ(servers.back(), kFallbackDNSServer);
    for (const std::string& server : servers) EXPECT_NE(server, "0.0.0.0");
}

}  // namespace
}  // namespace crashreport
