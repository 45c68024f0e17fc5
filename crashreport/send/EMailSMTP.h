#pragma once

#include "crashreport/core/ECoreSystem.h"
#include "crashreport/send/ESendFiles.h"

#include <cstdint>
#include <string>
#include <vector>

// Sending a report by SMTP, to a configured server or straight to each
// recipient's mail exchanger, one connection per recipient.
namespace crashreport {

class TSendProgress;

struct TSMTPMail {
    // true: each recipient's mail exchanger (found by DNS), without
    // authentication; false: Host and Port.
    bool DirectMX = false;
    std::string From;
    std::string Host;
    uint16_t Port = 25;
    std::string UserName;  // with Password: EHLO and AUTH LOGIN; both empty: HELO
    std::string Password;
    std::string Recipients;  // split at "," and ";"
    std::string Subject;
    std::string Body;
    std::vector<std::string> ExtraFiles;   // attached after Attachments
    std::vector<std::string> Attachments;  // missing files are left out
    TAttachmentNamer AttachmentName;       // empty: each file's bare name
    uint32_t Timeout = 30000;              // each reply, in milliseconds
    std::vector<std::string> DNSServers;   // for DirectMX; empty: the machine's
    // Expands the variables of Subject and Body; a report's send gives its
    // options' values, which a later exception cannot change.
    TTextExpander Expand = ExpandEnvVars;
};

// Sends to every recipient; true when one of them took the message. Each
// failure's text (the conversation up to it, passwords hidden) goes to
// `errors`, one line block per recipient. The steps show in `progress`,
// which is closed at the end.
bool SendEmailBySMTP(const TSMTPMail& mail, TSendProgress& progress, std::string& errors);

// One recipient, one connection to `host`; throws ERavelinSocketError.
void SMTPSendMessage(const TSMTPMail& mail, const std::string& host, const std::string& recipient,
                     const TSendProgress& progress, int current, int count);

// The recipients of a list: split at "," and ";", trimmed, empty ones left out.
std::vector<std::string> SplitRecipients(const std::string& recipients);

}  // namespace crashreport
