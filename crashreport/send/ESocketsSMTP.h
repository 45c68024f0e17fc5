#pragma once

#include "crashreport/send/ESMTPReply.h"
#include "crashreport/send/ESocketsClient.h"

#include <initializer_list>
#include <string>
#include <string_view>

// SMTP's reply discipline on the socket client: each command's reply code is
// checked against the codes its step expects. The dialogue itself belongs to
// the e-mail sender.
namespace crashreport {

class TRavelinClientSMTP : public TRavelinClientSocket {
public:
    TRavelinClientSMTP(std::string host, uint32_t timeout, uint16_t port)
        : TRavelinClientSocket(std::move(host), timeout, true, port) {}

    // Connects and requires the 220 greeting, whole: "220-" lines that never
    // reach their final line are no greeting. Any other reply is a failure
    // whose text is the socket log.
    void Connect() override;

    // Receives one whole reply (up to its final line, within Timeout and
    // kMaxReplySize; anything less is a failure, see ReceiveText) and tells
    // whether its code is one of `expected`.
    bool ReadReply(std::initializer_list<int> expected);
    // Sends `command` (CRLF appended when missing) and requires one of the
    // `expected` codes; a refusal is a failure whose text is the socket log.
    // An empty command does nothing and gives false.
    bool SendCommand(std::initializer_list<int> expected, std::string_view command);
    // As SendCommand, for a command that carries a secret (a password): the
    // log shows "<hidden>" in its place.
    bool SendSecretCommand(std::initializer_list<int> expected, std::string_view command);

private:
    bool Send(std::initializer_list<int> expected, std::string_view command, bool secret);
};

}  // namespace crashreport
