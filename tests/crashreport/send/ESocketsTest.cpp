/*
 * Checks the SMTP socket client against a real SMTP server and against a scripted one. Before each
 * connect, SetControl writes a script name that tells the scripted server how to behave. The pure
 * parsers SMTPReplyCode and SMTPReplyComplete are checked on literal reply strings. The socket
 * tests drive TRavelinClientSMTP through Connect, SendCommand, SendSecretCommand, SendString,
 * ReadReply and Disconnect, then inspect SocketLog, the OnSocketError and OnSendProgress
 * callbacks, elapsed GetTickCount time and the text of a thrown ERavelinSocketError, which
 * FailureOf captures.
 */
#include "crashreport/codecs/EBase64.h"
#include "crashreport/send/ESocketsClient.h"
#include "crashreport/send/ESocketsSMTP.h"
#include "crashreport/send/ESocketsUnit.h"
#include "tests/crashreport/send/SendPeers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

namespace crashreport {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::ReadRecord;
using testing::SetControl;

// Only the TEST_F tests use this fixture, so the socket layer is initialised once before the first
// of them and finalised after the last. The SMTPReplyTest cases work on plain strings and need
// neither.
class SocketsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { InitializeESockets(); }
    static void TearDownTestSuite() { FinalizeESockets(); }
};

// The message of the socket error that `action` raises.
template <typename Action>
std::string FailureOf(Action action) {
    // Only ERavelinSocketError is caught, so any other exception escapes and fails the test. An
    // action that returns normally yields "no failure", which none of the expected messages
    // contains, so the HasSubstr and StartsWith checks fail.
    try {
        action();
    } catch (const ERavelinSocketError& error) {
        return error.what();
    }
    return "no failure";
}

// The code is the run of digits that starts the reply, so "5\r\n" still gives 5. A reply that does
// not begin with a digit, including the empty one, gives -1 even when digits appear later.
TEST(SMTPReplyTest, CodeIsTheLeadingRunOfDigits) {
    const struct {
        const char* reply;
        int code;
    } cases[] = {
        {"220 ready\r\n", 220},
        {"250-first\r\n250 last\r\n", 250},
        {"5\r\n", 5},
        {"hello 220\r\n", -1},
        {"", -1},
    };
    // The reply text is streamed after a failed check so the failing case is named.
    for (const auto& c : cases) EXPECT_EQ(SMTPReplyCode(c.reply), c.code) << c.reply;
}

// A reply is whole once a line ends whose code is not followed by "-". So "250-first\r\n" waits
// for more lines, and "220 rea" waits for its line end. A line ending in a bare "\n" counts as
// well as "\r\n".
TEST(SMTPReplyTest, AReplyIsWholeAtItsFinalLine) {
    const struct {
        const char* received;
        bool whole;
    } cases[] = {
        {"220 ready\r\n", true},
        {"250\r\n", true},
        {"250-first\r\n", false},
        {"250-first\r\n250-second\r\n250 last\r\n", true},
        {"220 rea", false},
        {"220 ready\n", true},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SMTPReplyComplete(c.received), c.whole) << c.received;
}

// Runs a full AUTH LOGIN exchange, in which the user name and the password go out Base64-encoded.
// The password line goes through SendSecretCommand, so the log shows "<hidden>" in its place,
// followed directly by the 235 reply, and the encoded secret never appears.
TEST_F(SocketsTest, TalksToARealSMTPServerAndNeverLogsThePassword) {
    TRavelinClientSMTP client("127.0.0.1", 10000, testing::SmtpPort());
    client.Connect();
    // Connect reads the 220 greeting itself, so the log already holds the connect line followed by
    // the start of the greeting.
    EXPECT_THAT(client.SocketLog, StartsWith("Connected to 127.0.0.1 port " + std::to_string(testing::SmtpPort()) +
                                             "\r\n220 "));
    EXPECT_TRUE(client.SendCommand({250}, "EHLO tester"));
    EXPECT_THAT(client.SocketLog, HasSubstr("250-AUTH"));
    EXPECT_TRUE(client.SendCommand({334}, "AUTH LOGIN"));
    EXPECT_TRUE(client.SendCommand({334}, Base64EncodeString(testing::kSmtpUser)));
    const std::string secret = Base64EncodeString(testing::kSmtpPassword);
    EXPECT_TRUE(client.SendSecretCommand({235}, secret));
    EXPECT_THAT(client.SocketLog, Not(HasSubstr(secret)));
    EXPECT_THAT(client.SocketLog, HasSubstr("<hidden>\r\n235"));
    // Disconnect also clears SocketLog, as the last check shows.
    client.Disconnect();
    EXPECT_FALSE(client.Connected());
    EXPECT_EQ(client.SocketLog, "");
}

// The scripted server sends its two-line greeting in separate bursts. Connect must keep reading
// until the final "220 " line, so both lines land in the log and the next reply read belongs to
// HELO.
TEST_F(SocketsTest, AGreetingInTwoBurstsIsOneReply) {
    SetControl(L"smtp-script.txt", "greeting-split");
    TRavelinClientSMTP client("127.0.0.1", 10000, testing::ScriptedSmtpPort());
    client.Connect();
    EXPECT_THAT(client.SocketLog, HasSubstr("220-scripted.test ESMTP\r\n220 ready\r\n"));
    EXPECT_TRUE(client.SendCommand({250}, "HELO tester"));
}

// The script refuses MAIL with 552. A code outside the expected set makes SendCommand throw, and
// the message carries the conversation: the command and the refusal appear on consecutive lines.
TEST_F(SocketsTest, ARefusedStepFailsWithTheConversation) {
    SetControl(L"smtp-script.txt", "fail MAIL 552");
    TRavelinClientSMTP client("127.0.0.1", 10000, testing::ScriptedSmtpPort());
    client.Connect();
    client.SendCommand({250}, "HELO tester");
    const std::string failure = FailureOf([&] { client.SendCommand({250}, "MAIL FROM:<a@b.test>"); });
    EXPECT_THAT(failure, HasSubstr("MAIL FROM:<a@b.test>\r\n552 refused by script"));
    // An empty command returns false without throwing, so it is checked directly rather than
    // through FailureOf.
    EXPECT_EQ(client.SendCommand({250}, ""), false) << "an empty command sends nothing";
}

// Each way Connect can fail must throw with its own message, report -1 through OnSocketError and
// leave the client disconnected. The 700 ms time-out keeps the silent case short, and only the
// name lookup is exempt from the 5 second bound.
TEST_F(SocketsTest, ConnectFailuresAreClearAndBounded) {
    const struct {
        const char* name;
        std::string host;
        uint16_t port;
        const char* script;
        const char* message;
        bool bounded;  // a name lookup takes as long as the system's resolver
    } cases[] = {
        {"refused", "127.0.0.1", testing::ClosedPort(), "ok", "Connection error: \"", true},
        {"unresolvable", "no-such-host.invalid", testing::SmtpPort(), "ok", "Cannot resolve the host no-such-host.invalid", false},
        {"wrong greeting", "127.0.0.1", testing::ScriptedSmtpPort(), "greeting-wrong", "554 no service here", true},
        {"silent", "127.0.0.1", testing::ScriptedSmtpPort(), "silent", "Socket timeout.", true},
    };
    for (const auto& c : cases) {
        SetControl(L"smtp-script.txt", c.script);
        TRavelinClientSMTP client(c.host, 700, c.port);
        int reported = 0;
        client.OnSocketError = [&](TRavelinClientSocket&, int code, const std::string&) { reported = code; };
        // GetTickCount values are unsigned, so the difference stays correct even if the counter
        // wraps between the two reads.
        const DWORD start = GetTickCount();
        EXPECT_THAT(FailureOf([&] { client.Connect(); }), HasSubstr(c.message)) << c.name;
        if (c.bounded) {
            EXPECT_LT(GetTickCount() - start, 5000u) << c.name;
        }
        EXPECT_EQ(reported, -1) << c.name;
        EXPECT_FALSE(client.Connected()) << c.name;
    }
}

// Covers four greetings that never finish properly: one too long, one trickling, one never ending
// its line and one cut off. With a 1500 ms time-out, each must fail within 5 seconds and start
// with its own message. The socket log must show how the greeting began, yet the whole failure
// text must stay below kMaxLoggedReply plus 500 bytes.
TEST_F(SocketsTest, AGreetingMustEndWithinItsTimeAndSize) {
    const struct {
        const char* script;
        const char* message;
    } cases[] = {
        {"greeting-endless", "The reply is longer than 65536 bytes."},
        {"greeting-trickle", "Socket timeout."},
        {"greeting-unfinished", "Socket timeout."},
        {"greeting-cut", "Connection closed by the server."},
    };
    for (const auto& c : cases) {
        SetControl(L"smtp-script.txt", c.script);
        TRavelinClientSMTP client("127.0.0.1", 1500, testing::ScriptedSmtpPort());
        const DWORD start = GetTickCount();
        const std::string failure = FailureOf([&] { client.Connect(); });
        EXPECT_LT(GetTickCount() - start, 5000u) << c.script;
        EXPECT_THAT(failure, StartsWith(c.message)) << c.script;
        // The log shows how the reply began, and only so much of it.
        EXPECT_THAT(failure, HasSubstr("\r\nSocket log:\r\nConnected to 127.0.0.1 port ")) << c.script;
        EXPECT_THAT(failure, HasSubstr("220-scripted.test ")) << c.script;
        EXPECT_LT(failure.size(), kMaxLoggedReply + 500) << c.script;
        EXPECT_FALSE(client.Connected()) << c.script;
    }
}

TEST_F(SocketsTest, AWholeSendIsBoundedNotOnlyEachPiece) {
    // The peer takes 128 KiB a second, so each piece goes out well within
    // the time-out; the whole, at the floor of 1 MiB a second set here, may
    // take the time-out and 4 seconds, not the 32 the peer would need.
    SetControl(L"smtp-script.txt", "slow-data");
    TRavelinClientSMTP client("127.0.0.1", 2000, testing::ScriptedSmtpPort());
    client.MinimumSendRate = 1 << 20;
    client.Connect();
    client.SendCommand({250}, "HELO tester");
    client.SendCommand({354}, "DATA");
    // 4 << 20 is 4 MiB of text, followed by the "\r\n." that ends a DATA section.
    const std::string message(4 << 20, 'x');
    const DWORD start = GetTickCount();
    const std::string failure = FailureOf([&] { client.SendCommand({250}, message + "\r\n."); });
    const DWORD took = GetTickCount() - start;
    // The failure comes from the send itself, not from reading a reply.
    EXPECT_THAT(failure, StartsWith("Error into \"send\": \"")) << failure;
    // The window of 5 to 12 seconds brackets the roughly 6 seconds allowed by the 2000 ms time-out
    // plus 4 MiB at 1 MiB a second, with slack for scheduling.
    EXPECT_GE(took, 5000u);
    EXPECT_LT(took, 12000u);
    EXPECT_FALSE(client.Connected());
}

// SendString writes the text in pieces of kSocketSendPiece bytes and reports after each one with
// the bytes sent so far and the total. Here the line is 5 + 2P + 500 + 2 bytes, where P is the
// piece size, so the reports come at P, at 2P and at 2P + 507.
TEST_F(SocketsTest, ASendIsCutIntoPiecesWithProgress) {
    SetControl(L"smtp-script.txt", "ok");
    TRavelinClientSMTP client("127.0.0.1", 10000, testing::ScriptedSmtpPort());
    client.Connect();
    std::vector<std::pair<size_t, size_t>> progress;
    client.OnSendProgress = [&](TRavelinClientSocket&, size_t position, size_t total) {
        progress.emplace_back(position, total);
    };
    const std::string line = "NOOP " + std::string(2 * kSocketSendPiece + 500, 'x') + "\r\n";
    EXPECT_EQ(client.SendString(line), line.size());
    const std::vector<std::pair<size_t, size_t>> expected = {
        {kSocketSendPiece, line.size()}, {2 * kSocketSendPiece, line.size()}, {line.size(), line.size()}};
    EXPECT_EQ(progress, expected);
    // SendString only writes, so the reply to the NOOP is read separately with ReadReply.
    EXPECT_TRUE(client.ReadReply({250}));
    // The scripted server's log must hold the whole command, showing that the pieces arrive joined
    // and in order.
    EXPECT_THAT(ReadRecord(L"smtp-script.log"), HasSubstr("NOOP " + std::string(2 * kSocketSendPiece + 500, 'x')));
    // A command of that size stands in the log by its size.
    client.OnSendProgress = nullptr;
    EXPECT_TRUE(client.SendCommand({250}, line));
    // The placeholder stands in for the whole command line, and the 250 reply follows it directly.
    EXPECT_THAT(client.SocketLog, HasSubstr("<" + std::to_string(line.size()) + " bytes of message text>\r\n250"));
}

}  // namespace
}  // namespace crashreport
