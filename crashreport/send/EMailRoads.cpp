/*
 * Fills each e-mail road's mail settings from a send's context and hands them to the SMTP, Simple
 * MAPI or mailto sender. When a sender fails, the road records its error text under the road's
 * ErrorCode and gives false. Texts are expanded through the send's options rather than the
 * environment.
 */
#include "crashreport/send/EMailRoads.h"

#include "crashreport/send/EMailClient.h"
#include "crashreport/send/EMailSMTP.h"
#include "crashreport/send/ESendContext.h"

namespace crashreport {
namespace {

// With AttachOption set, the body is the options' message, then kReportEnd and the report's
// SendText; with 0, it is the message alone.
std::string MailBody(const TSendContext& context) {
    std::string body = context.Values.EmailMessage;
    if (context.Values.AttachOption != 0) body += kReportEnd + context.Report.SendText;
    return body;
}

// The namer holds a reference to the context, as ReportValues' expander does to its options. Both
// stay valid only while the road's Send runs, and each Send uses them before returning.
TAttachmentNamer Decorated(const TSendContext& context) {
    return [&context](const std::string& file) { return context.DecoratedName(file); };
}

// The send's own options expand the mail's texts: a send in the background
// never reads what the environment holds of a later exception's report.
TTextExpander ReportValues(const TSendContext& context) {
    return [&options = context.Options](std::string_view text) { return options.ExpandText(text); };
}

}  // namespace

bool TSMTPRoad::Send(TSendContext& context) {
    const TRavelinOptionValues& values = context.Values;
    // The progress is opened here, and SendEmailBySMTP closes it once every recipient has been
    // tried.
    context.OpenProgress();
    TSMTPMail mail;
    mail.DirectMX = directMX_;
    mail.From = values.SMTPFrom;
    mail.Host = values.SMTPHost;
    mail.Port = values.SMTPPort;
    mail.UserName = values.SMTPUserID;
    mail.Password = values.SMTPPassword;
    mail.Recipients = values.EmailAddresses;
    mail.Subject = values.EmailSubject;
    mail.Body = MailBody(context);
    mail.Attachments = context.Attachments;
    mail.AttachmentName = Decorated(context);
    mail.Timeout = context.Services.Timeout;
    mail.DNSServers = context.Services.DNSServers;
    mail.Expand = ReportValues(context);
    std::string error;
    if (SendEmailBySMTP(mail, context.Progress, error)) return true;
    SetLastRavelinError(ErrorCode(), "SMTP: " + error);
    return false;
}

bool TMAPIRoad::Send(TSendContext& context) {
    const TRavelinOptionValues& values = context.Values;
    TClientMail mail;
    mail.To = values.EmailAddresses;
    mail.Subject = values.EmailSubject;
    mail.Body = MailBody(context);
    mail.Attachments = context.Attachments;
    mail.AttachmentName = Decorated(context);
    // The program's dialog is shown only when SendOptions carries kShowSendDialog.
    mail.ShowDialog = HasOption(values.SendOptions, send_options::kShowSendDialog);
    mail.Expand = ReportValues(context);
    std::string error;
    if (SendByMAPI(mail, error)) return true;
    SetLastRavelinError(ErrorCode(), error);
    return false;
}

bool TMailtoRoad::Send(TSendContext& context) {
    const TRavelinOptionValues& values = context.Values;
    std::string error;
    // This road passes EmailMessage and the whole ReportText rather than MailBody, since a link
    // carries no attachment.
    if (SendByShellMailto(values.EmailAddresses, values.EmailSubject, values.EmailMessage, context.Report.ReportText,
                          ReportValues(context), error)) {
        return true;
    }
    SetLastRavelinError(ErrorCode(), error);
    return false;
}

}  // namespace crashreport
