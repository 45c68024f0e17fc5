#include "crashreport/send/ESocketsSMTP.h"

#include <algorithm>

namespace crashreport {

int SMTPReplyCode(std::string_view reply) {
    size_t digits = 0;
    while (digits < reply.size() && digits < 9 && reply[digits] >= '0' && reply[digits] <= '9') ++digits;
    if (digits == 0) return -1;
    int code = 0;
    for (size_t i = 0; i < digits; ++i) code = code * 10 + (reply[i] - '0');
    return code;
}

bool SMTPReplyComplete(std::string_view received) {
    if (received.empty() || received.back() != '\n') return false;
    const std::string_view withoutEnd = received.substr(0, received.size() - 1);
    const size_t start = withoutEnd.find_last_of('\n');
    const std::string_view last = start == std::string_view::npos ? withoutEnd : withoutEnd.substr(start + 1);
    // "250-..." continues the reply; "250 ..." and a bare "250" end it.
    return last.size() < 4 || last[3] != '-';
}

namespace {

// A message text stands in the log by its size, not its megabytes.
std::string LoggedCommand(const std::string& line) {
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
        Disconnect();
        throw;
    }
    if (!greeted) {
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
    if (line.size() < 2 || line.compare(line.size() - 2, 2, "\r\n") != 0) line += "\r\n";
    bool accepted = false;
    if (SendString(line) == line.size()) {
        AppendToLog(secret ? std::string("<hidden>\r\n") : LoggedCommand(line));
        accepted = ReadReply(expected);
    }
    if (!accepted) SocketError(SocketLog);
    return accepted;
}

}  // namespace crashreport
