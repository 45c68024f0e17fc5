/*
 * Builds the text of a report e-mail for SMTP. BuildMailText first decides whether the body can
 * travel as 7-bit text or must be Base64, and encodes every attachment. Only then does it draw a
 * boundary that none of those encoded parts holds, and write the headers and parts. Header values
 * pass through EncodeHeaderText, which leaves printable ASCII alone and otherwise cuts GBK text
 * into encoded words without splitting a two-byte character. SMTPDataText works on the finished
 * text last: it turns line ends into CRLF, doubles leading dots and adds the closing dot.
 */
#include "crashreport/send/EMailMessage.h"

#include "crashreport/core/ETextHelpers.h"
#include "crashreport/codecs/EBase64.h"
#include "crashreport/send/ESecureRandom.h"

#include <algorithm>
#include <stdexcept>

namespace crashreport {
namespace {

// A line longer than this makes IsPlainText refuse the body, which then goes as Base64; the count
// is of bytes up to a line feed.
constexpr size_t kMaxLineLength = 998;  // SMTP's limit without the CRLF
// This is the longest encoded word, with its prefix and "?=" included; EncodeHeaderText derives
// its piece size from it.
constexpr size_t kMaxEncodedWord = 75;
constexpr char kCharset[] = "GBK";

// Gives true for an empty text too, so an empty header value is kept as it stands.
bool IsPrintableASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 32 && byte < 127;
    });
}

// 7-bit text whose lines SMTP carries as they are.
bool IsPlainText(std::string_view text) {
    size_t lineLength = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A NUL, or any byte from 128 up, rules out 7bit transfer at once.
        if (byte >= 128 || byte == 0) return false;
        // The count restarts only after a line feed, so a CR before it counts as part of the line.
        // An empty text is plain.
        lineLength = (c == '\n') ? 0 : lineLength + 1;
        if (lineLength > kMaxLineLength) return false;
    }
    return true;
}

// Cuts GBK text into pieces that do not split a two-byte character.
std::vector<std::string> SplitForEncodedWords(std::string_view text, size_t maxBytes) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        while (end < text.size()) {
            // A byte from 0x81 up takes two bytes, unless it is the text's last byte, which then
            // counts alone; every other byte is one wide.
            const size_t width = static_cast<unsigned char>(text[end]) >= 0x81 && end + 1 < text.size() ? 2 : 1;
            // Stops before a character that would push the piece past maxBytes. With maxBytes 48
            // and a run of two-byte characters, each piece holds 24 of them.
            if (end + width - start > maxBytes) break;
            end += width;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end;
    }
    return pieces;
}

// Every bare LF gains a CR and every bare CR gains an LF, while CRLF pairs pass unchanged. For
// example, "a\nb\rc\r\n" becomes "a\r\nb\r\nc\r\n".
std::string CRLFLines(std::string_view text) {
    std::string result;
    result.reserve(text.size() + text.size() / 40);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) result += '\r';
        if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
            result += "\r\n";
            continue;
        }
        result += text[i];
    }
    return result;
}

// The part of one attachment (whose bytes are `base64`), led by the line of
// `boundary`.
std::string BuildAttachmentPart(const TMailMessage::Attachment& attachment, std::string_view boundary,
                                const std::string& base64) {
    // Control characters go and double quotes become single quotes, so the name cannot close the
    // quoted name= and filename= values early.
    std::string name = RemoveControlChars(attachment.Name);
    std::replace(name.begin(), name.end(), '"', '\'');
    const std::string quotedName = EncodeHeaderText(name);
    // The leading CRLF, after the CRLF that already ends the previous part, puts a blank line
    // before each attachment's boundary line.
    return "\r\n--" + std::string(boundary) + "\r\nContent-Type: " + AttachmentContentType(name) +
           ";\r\n        name=\"" + quotedName + "\"\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment;\r\n        filename=\"" + quotedName + "\"\r\n\r\n" + base64 + "\r\n";
}

// The first boundary of `boundaries` that neither the body nor any
// attachment holds.
std::string BoundaryNotIn(const std::string& body, const std::vector<std::string>& attachments,
                          const TBoundarySource& boundaries) {
    // There are sixteen draws. If all of them collide, the runtime_error reaches the caller, and
    // in SMTPSendMessage it ends that recipient's send.
    constexpr int kAttempts = 16;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        std::string boundary = boundaries();
        const auto holds = [&](const std::string& content) { return content.find(boundary) != std::string::npos; };
        // An empty boundary is skipped because "" is found in every text. The check covers the
        // body and attachments in the encoded form they will be written in.
        if (!boundary.empty() && !holds(body) && std::none_of(attachments.begin(), attachments.end(), holds)) {
            return boundary;
        }
    }
    throw std::runtime_error("No MIME boundary could be found that the message does not hold.");
}

}  // namespace

std::string MailFromHeader(std::string_view from, std::string_view senderName) {
    const std::string clean = RemoveControlChars(from);
    if (clean.find('"') != std::string::npos || clean.find('<') != std::string::npos) return clean;
    return "\"" + RemoveControlChars(senderName) + "\" <" + clean + ">";
}

std::string EnvelopeSender(std::string_view fromHeader) {
    const size_t at = fromHeader.find("\" <");
    if (at == std::string_view::npos || fromHeader.size() < at + 4) return std::string(fromHeader);
    return std::string(fromHeader.substr(at + 3, fromHeader.size() - at - 4));
}

std::string EncodeHeaderText(std::string_view text) {
    if (IsPrintableASCII(text)) return std::string(text);
    // The prefix "=?GBK?B?" has 8 characters, so maxBytes is (75 - 8 - 2) / 4 * 3 = 48. Those 48
    // bytes give 64 Base64 characters, which with the prefix and "?=" make a 74-character word.
    const std::string prefix = std::string("=?") + kCharset + "?B?";
    // Base64 of n bytes takes 4 * ceil(n / 3) characters.
    const size_t maxBytes = (kMaxEncodedWord - prefix.size() - 2) / 4 * 3;
    std::string result;
    for (const std::string& piece : SplitForEncodedWords(text, maxBytes)) {
        // Each later word goes on a continuation line opened by CRLF and a blank.
        if (!result.empty()) result += "\r\n ";
        result += prefix + Base64EncodeString(piece) + "?=";
    }
    return result;
}

std::string EncodeAttachmentBase64(std::string_view bytes) {
    const std::string encoded = Base64EncodeString(bytes);
    std::string lines;
    lines.reserve(encoded.size() + encoded.size() / kBase64LineLength * 2);
    // For example, 100 Base64 characters give a 76-character line, a CRLF, and a 24-character line
    // with no CRLF after it; callers add that line end.
    for (size_t start = 0; start < encoded.size(); start += kBase64LineLength) {
        if (start > 0) lines += "\r\n";
        lines.append(encoded, start, kBase64LineLength);
    }
    return lines;
}

std::string AttachmentContentType(std::string_view name) {
    const size_t dot = name.rfind('.');
    // Only the last dot counts, so "a.tar.png" has ".png". A name without a dot gives an empty
    // extension and so the octet-stream type.
    std::string extension(dot == std::string_view::npos ? std::string_view() : name.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(), ::toupper);
    return extension == ".PNG" ? "image/png" : "application/octet-stream";
}

std::string RandomMailBoundary() {
    // BoundaryNotIn's check still matters for a 7-bit body, which can hold text like this.
    return "=_" + SecureRandomText("abcdefghijklmnopqrstuvwxyz", 26);
}

std::string BuildMailText(const TMailMessage& message, const TBoundarySource& boundaries) {
    // The choice rests on the raw body: a plain body gets CRLF lines under 7bit, and anything else
    // is Base64 under the GBK charset.
    const bool plainBody = IsPlainText(message.Body);
    const std::string body = plainBody ? CRLFLines(message.Body) : EncodeAttachmentBase64(message.Body);
    std::vector<std::string> encoded;
    for (const TMailMessage::Attachment& attachment : message.Attachments) {
        encoded.push_back(EncodeAttachmentBase64(attachment.Bytes));
    }
    // The boundary is drawn only after all parts are encoded, since the check looks at their final
    // text.
    const std::string boundary = BoundaryNotIn(body, encoded, boundaries);

    std::string text;
    text += "Date: " + message.Date + "\r\n";
    const std::string from = RemoveControlChars(message.From);
    const size_t nameEnd = from.find("\" <");
    if (from.starts_with('"') && nameEnd != std::string::npos) {
        // Only the display name may need encoding; the address is ASCII.
        const std::string name = from.substr(1, nameEnd - 1);
        const std::string encodedName = EncodeHeaderText(name);
        text += "From: " + (encodedName == name ? from : encodedName + from.substr(nameEnd + 1)) + "\r\n";
    } else {
        // Any other form is encoded whole, address included, when it is not printable ASCII.
        text += "From: " + EncodeHeaderText(from) + "\r\n";
    }
    text += "Subject: " + EncodeHeaderText(RemoveControlChars(message.Subject)) + "\r\n";
    // The recipient goes inside angle brackets, so it has to be a bare address.
    text += "To: <" + RemoveControlChars(message.Recipient) + ">\r\n";
    text += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\";\r\n";
    text += "MIME-Version: 1.0\r\n";
    text += "Message-ID: <" + message.MessageID + ">\r\n\r\n";
    text += "This is a multi-part message in MIME format\r\n\r\n--" + boundary + "\r\n";
    if (plainBody) {
        text += "Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\n";
    } else {
        text += std::string("Content-Type: text/plain; charset=\"") + kCharset +
                "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    }
    text += body + "\r\n";
    // Attachments and their encoded bytes share an index, so each name lines up with its content.
    for (size_t i = 0; i < encoded.size(); ++i) {
        text += BuildAttachmentPart(message.Attachments[i], boundary, encoded[i]);
    }
    text += "--" + boundary + "--\r\n";
    return text;
}

// For example, "a\n.b" becomes "a\r\n..b\r\n.", and an empty text gives just ".".
std::string SMTPDataText(std::string_view text) {
    const std::string lines = CRLFLines(text);
    std::string data;
    data.reserve(lines.size() + 16);
    bool lineStart = true;
    for (char c : lines) {
        // lineStart is true at the very start, so a dot opening the first line is doubled as well.
        if (lineStart && c == '.') data += '.';
        data += c;
        lineStart = c == '\n';
    }
    // Without this CRLF, the final "." would not stand on a line of its own.
    if (!data.empty() && !data.ends_with("\r\n")) data += "\r\n";
    return data + ".";
}

}  // namespace crashreport
