/*
 * Checks SMTP reply codes on top of the socket client. Each step sends a line through SendString,
 * logs it (hidden, or replaced by its size when long), then reads one whole reply through
 * ReceiveText and compares its code with the codes the step expects. A refusal disconnects or
 * throws with the socket log as its text.
 */
#include "crashreport/send/ESocketsSMTP.h"

#include <algorithm>
#include <string>

namespace crashreport {
namespace {

// A message text stands in the log by its size, not its megabytes.
std::string LoggedCommand(const std::string& line) {
    // Lines longer than this (a message body sent as one command) are logged as a size note
    // instead of their text.
    constexpr size_t kLoggedLength = 1024;
    if (line.size() <= kLoggedLength) return line;
    return "<" + std::to_string(line.size()) + " bytes of message text>\r\n";
}

}  // namespace

void TRavelinClientSMTP::Connect() {
    TRavelinClientSocket::Connect();
    bool greeted = false;
    try {
        greeted = ReadReply({220});
    } catch (const ERavelinSocketError&) {
        // Disconnect empties the log, but the exception being rethrown already carries it in its
        // text.
        Disconnect();
        throw;
    }
    if (!greeted) {
        // The log is kept because it becomes the failure text, holding the greeting that was
        // refused.
        DisconnectKeepingLog();
        SocketError(SocketLog);
    }
}

bool TRavelinClientSMTP::ReadReply(std::initializer_list<int> expected) {
    const std::string reply = ReceiveText([](const std::string& received) { return SMTPReplyComplete(received); });
    const int code = SMTPReplyCode(reply);
    return std::find(expected.begin(), expected.end(), code) != expected.end();
}

bool TRavelinClientSMTP::SendCommand(std::initializer_list<int> expected, std::string_view command) {
    return Send(expected, command, false);
}

bool TRavelinClientSMTP::SendSecretCommand(std::initializer_list<int> expected, std::string_view command) {
    return Send(expected, command, true);
}

bool TRavelinClientSMTP::Send(std::initializer_list<int> expected, std::string_view command, bool secret) {
    if (command.empty()) return false;
    std::string line(command);
    // A command already ending in CRLF is sent as it is; "QUIT" becomes "QUIT\r\n".
    if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) line += "\r\n";
    bool accepted = false;
    if (SendString(line) == line.size()) {
        // The command is logged after it is sent and before the reply is read, so the log follows
        // the order of the conversation.
        AppendToLog(secret ? std::string("<hidden>\r\n") : LoggedCommand(line));
        accepted = ReadReply(expected);
    }
    // SocketError never returns, so this call returns only true.
    if (!accepted) SocketError(SocketLog);
    return accepted;
}

}  // namespace crashreport
