/*
 * Delivers a report by SMTP, with one connection and one message per recipient. SendEmailBySMTP
 * expands the subject and body once, splits the recipient list and finds the host for each
 * address: the configured one, or the recipient's MX record. SMTPSendMessage then runs the SMTP
 * dialogue, building its own message and reading the attachment files anew each time. Any
 * exception from one recipient becomes a line of the error text, and the loop goes on to the next.
 */
#include "crashreport/send/EMailSMTP.h"

#include "crashreport/core/EOSInfo.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ECoreText.h"
#include "crashreport/core/EExceptionText.h"
#include "crashreport/core/ETextHelpers.h"
#include "crashreport/codecs/EBase64.h"
#include "crashreport/send/EDnsMX.h"
#include "crashreport/send/EMailMessage.h"
#include "crashreport/send/ESendFiles.h"
#include "crashreport/send/ESendProgress.h"
#include "crashreport/send/ESocketsSMTP.h"

#include <windows.h>


namespace crashreport {
namespace {

constexpr char kMessageIDDomain[] = "crashreport.aldenfor";
constexpr uint32_t kMXTimeout = 30000;

std::string LocalHostName() {
    char name[250] = {};
    // A failing gethostname, or an empty name, gives "localhost" for HELO and EHLO.
    if (gethostname(name, sizeof(name)) != 0 || name[0] == '\0') return "localhost";
    return name;
}

std::vector<TMailMessage::Attachment> ReadAttachments(const TSMTPMail& mail) {
    std::vector<TMailMessage::Attachment> attachments;
    // Attachments come before ExtraFiles. Each path is trimmed, and a file that ReadSendFile
    // cannot read is left out.
    for (const auto* list : {&mail.Attachments, &mail.ExtraFiles}) {
        for (const std::string& file : *list) {
            const std::string path = Trim(file);
            std::string bytes;
            if (ReadSendFile(path, bytes)) attachments.push_back({AttachmentName(mail.AttachmentName, path), std::move(bytes)});
        }
    }
    return attachments;
}

}  // namespace

std::vector<std::string> SplitRecipients(const std::string& recipients) {
    std::vector<std::string> list;
    SplitToStrings(",;", recipients, list);
    // Drops empty entries, such as the one between ";;" or after a trailing separator.
    std::erase_if(list, [](const std::string& address) { return address.empty(); });
    return list;
}

void SMTPSendMessage(const TSMTPMail& mail, const std::string& host, const std::string& recipient,
                     const TSendProgress& progress, int current, int count) {
    progress.SetRecipientText(current, count, txSendConnecting);
    TRavelinClientSMTP client(host, mail.Timeout, mail.Port);
    client.Connect();

    const std::string fromHeader = MailFromHeader(mail.From, GetSenderName());
    const std::string sender = EnvelopeSender(fromHeader);
    progress.SetRecipientText(current, count, txSendConnected);
    // With both credentials empty, HELO is sent with no login. With either one set, EHLO and AUTH
    // LOGIN send the user name and the password in Base64, the password through SendSecretCommand.
    if (mail.UserName.empty() && mail.Password.empty()) {
        client.SendCommand({250}, "HELO " + LocalHostName());
        client.SendCommand({250}, "RSET");
    } else {
        client.SendCommand({250}, "EHLO " + LocalHostName());
        client.SendCommand({250}, "RSET");
        client.SendCommand({334}, "AUTH LOGIN");
        client.SendCommand({334}, Base64EncodeString(mail.UserName));
        client.SendSecretCommand({235}, Base64EncodeString(mail.Password));
    }
    // The envelope sender is the address taken from the From header value, so both name the same
    // mailbox.
    client.SendCommand({250}, "MAIL FROM:<" + sender + ">");

    progress.SetRecipientText(current, count, txSendSending);
    TMailMessage message;
    message.Date = CurrentRFC822Date();
    message.From = fromHeader;
    message.Subject = mail.Subject;
    message.Recipient = recipient;
    // The Message-ID is the tick count at the time of sending, followed by "@" and the fixed
    // domain.
    message.MessageID = std::to_string(GetTickCount()) + "@" + kMessageIDDomain;
    message.Body = mail.Body;
    message.Attachments = ReadAttachments(mail);
    // The text is built before RCPT, so a build failure such as no free boundary ends this
    // recipient before the server is told of them.
    const std::string data = SMTPDataText(BuildMailText(message));

    // RCPT takes 251 as well as 250 as success.
    client.SendCommand({250, 251}, "RCPT TO:<" + RemoveControlChars(recipient) + ">");
    client.SendCommand({354}, "DATA");
    // Bytes sent become a percent: 512 of 2048 gives 25. The callback is set only around the DATA
    // text, so only the message moves the bar.
    client.OnSendProgress = [&progress](TRavelinClientSocket&, size_t done, size_t total) {
        if (total > 0) progress.SetPosition(static_cast<int>(done * 100 / total));
    };
    client.SendCommand({250}, data);
    client.OnSendProgress = nullptr;
}

bool SendEmailBySMTP(const TSMTPMail& mail, TSendProgress& progress, std::string& errors) {
    // Works on a copy, so the caller's mail stays unexpanded. For DirectMX the credentials are
    // cleared, which makes SMTPSendMessage use HELO without login.
    TSMTPMail expanded = mail;
    expanded.Subject = mail.Expand(mail.Subject);
    expanded.Body = mail.Expand(mail.Body);
    if (mail.DirectMX) {
        expanded.UserName.clear();
        expanded.Password.clear();
    }
    const std::vector<std::string> recipients = SplitRecipients(mail.Recipients);
    const int count = static_cast<int>(recipients.size());
    bool sent = false;
    errors.clear();
    for (int i = 0; i < count; ++i) {
        progress.SetPosition(0);
        try {
            std::string host = mail.Host;
            if (mail.DirectMX) {
                progress.SetRecipientText(i + 1, count, txSendResolving);
                // With no DNS servers given, the lookup uses the machine's own resolver.
                host = mail.DNSServers.empty() ? ResolveMXRecord(recipients[i], kMXTimeout)
                                               : ResolveMXRecord(recipients[i], kMXTimeout, mail.DNSServers);
            }
            SMTPSendMessage(expanded, host, recipients[i], progress, i + 1, count);
            // Once any recipient succeeds, sent stays true even if later ones fail.
            sent = true;
        } catch (const std::exception& error) {
            errors += recipients[i] + ": " + ExceptionTextCp936(error) + "\r\n";
        }
    }
    // With no recipient the loop never runs, and this text replaces the empty error text.
    if (count == 0) errors = "SMTP: no recipient.";
    // The progress is closed on every path out of the loop.
    progress.Close();
    return sent;
}

}  // namespace crashreport
