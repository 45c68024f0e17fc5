#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The e-mail a report travels in over SMTP: a MIME multipart/mixed message
// with the report text and the report files as Base64 attachments. Pure
// text work; the SMTP dialogue is in EMailSMTP.
//
// Text is 8-bit in code page 936. Header words and a body that are not
// plain ASCII are declared as GBK (RFC 2047 encoded words; a Base64 body
// part); the DATA text is dot-stuffed and ends with the lone ".".
//
// The parts are separated by a boundary drawn at random for each message
// and checked against what the parts hold, so a report or a comment cannot
// end its own part and forge others.
namespace crashreport {

inline constexpr size_t kBase64LineLength = 76;

struct TMailMessage {
    std::string Date;        // RFC 822 date text
    std::string From;        // the From header value (see MailFromHeader)
    std::string Subject;
    std::string Recipient;   // one address
    std::string MessageID;   // without the angle brackets
    std::string Body;
    // Each file's name as the recipient sees it, and its bytes.
    struct Attachment {
        std::string Name;
        std::string Bytes;
    };
    std::vector<Attachment> Attachments;
};

// The From header value: `from` as it stands (each run of control characters a blank)
// when it holds a double quote or "<", else "\"<sender name>\" <from>".
std::string MailFromHeader(std::string_view from, std::string_view senderName);
// The envelope sender of a From header value: the text after the first
// "\" <" up to the last character, or the whole value.
std::string EnvelopeSender(std::string_view fromHeader);

// `text` as one header value: as it stands when it is printable ASCII, else
// RFC 2047 encoded words (GBK, Base64) of at most 75 characters each,
// folded onto continuation lines.
std::string EncodeHeaderText(std::string_view text);
// The file's bytes in Base64, in CRLF-separated lines of 76 characters.
std::string EncodeAttachmentBase64(std::string_view bytes);
// "image/png" for a ".png" name (any case), else "application/octet-stream".
std::string AttachmentContentType(std::string_view name);
// "=_" and 26 random lower-case letters ("=_" occurs in no Base64 text).
std::string RandomMailBoundary();
using TBoundarySource = std::function<std::string()>;

// The message's headers and parts, lines ended by CRLF, without the SMTP
// dot rule applied. The boundary is the first of `boundaries` that occurs
// nowhere in the parts' content (the source gives up after 16 that all do).
std::string BuildMailText(const TMailMessage& message, const TBoundarySource& boundaries = RandomMailBoundary);
// `text` ready for DATA: every line that starts with "." gets a second one,
// bare line feeds become CRLF, and the final "." line ends it (its CRLF is
// the one the command adds).
std::string SMTPDataText(std::string_view text);

}  // namespace crashreport
