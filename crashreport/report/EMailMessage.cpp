/*
 * Builds the text of a MIME crash-report mail and prepares it for the SMTP DATA command.
 * BuildMailText writes the headers, one text body part and one base64 part per attachment, all
 * separated by kMailBoundary. Header text outside printable ASCII goes through EncodeHeaderText as
 * GBK encoded words, and body lines end in CRLF. SMTPDataText normalises line ends again,
 * dot-stuffs the text and appends the terminating dot, so it is applied to finished mail text.
 */
#include "crashreport/report/EMailMessage.h"

#include "crashreport/core/ETextHelpers.h"
#include "crashreport/report/EBase64.h"

#include <algorithm>

namespace crashreport {
namespace {

constexpr size_t kMaxLineLength = 998;  // SMTP's limit without the CRLF
// Longest encoded word RFC 2047 allows, counting its "=?charset?B?" prefix and "?=" suffix.
constexpr size_t kMaxEncodedWord = 75;
constexpr char kCharset[] = "GBK";

bool IsPrintableASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab, CR and LF count as unprintable here, so any header text holding them is encoded.
        return byte >= 32 && byte < 127;
    });
}

// 7-bit text whose lines SMTP carries as they are.
bool IsPlainText(std::string_view text) {
    size_t lineLength = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A NUL or any byte of 128 or more makes the body fall back to base64 with a charset.
        if (byte >= 128 || byte == 0) return false;
        // The counter restarts after each LF, and a CR still counts toward the line, so "x\r\n"
        // measures two before the reset.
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
            // A byte of 0x81 or more is taken as the lead of a two-byte character and kept with
            // the byte after it; a lead byte at the very end of the text counts alone.
            const size_t width = static_cast<unsigned char>(text[end]) >= 0x81 && end + 1 < text.size() ? 2 : 1;
            // Stops before a character that would push the piece past maxBytes, so a piece never
            // ends between the two bytes of one character.
            if (end + width - start > maxBytes) break;
            end += width;
        }
        pieces.emplace_back(text.substr(start, end - start));
        start = end;
    }
    return pieces;
}

// Turns every bare LF and every bare CR into CRLF and leaves existing CRLF pairs alone:
// "a\nb\rc\r\n" becomes "a\r\nb\r\nc\r\n".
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

}  // namespace

std::string MailFromHeader(std::string_view from, std::string_view senderName) {
    const std::string clean = RemoveControlChars(from);
    // An address that already carries a quote or an angle bracket is used as it is, without the
    // sender name.
    if (clean.find('"') != std::string::npos || clean.find('<') != std::string::npos) return clean;
    return "\"" + RemoveControlChars(senderName) + "\" <" + clean + ">";
}

// Takes the address out of a header shaped like MailFromHeader's result: in "\"N\" <a@b>" the
// quote-blank-bracket starts at 2, and the text from 5 up to the last character, excluded, is
// "a@b". Any other shape is returned whole.
std::string EnvelopeSender(std::string_view fromHeader) {
    const size_t at = fromHeader.find("\" <");
    if (at == std::string_view::npos || fromHeader.size() < at + 4) return std::string(fromHeader);
    return std::string(fromHeader.substr(at + 3, fromHeader.size() - at - 4));
}

std::string EncodeHeaderText(std::string_view text) {
    if (IsPrintableASCII(text)) return std::string(text);
    const std::string prefix = std::string("=?") + kCharset + "?B?";
    // Base64 of n bytes takes 4 * ceil(n / 3) characters.
    const size_t maxBytes = (kMaxEncodedWord - prefix.size() - 2) / 4 * 3;
    std::string result;
    for (const std::string& piece : SplitForEncodedWords(text, maxBytes)) {
        // Words after the first go on continuation lines, CRLF plus a blank, which folds the
        // header.
        if (!result.empty()) result += "\r\n ";
        result += prefix + Base64EncodeString(piece) + "?=";
    }
    return result;
}

std::string EncodeAttachmentBase64(std::string_view bytes) {
    const std::string encoded = Base64EncodeString(bytes);
    std::string lines;
    // Reserves room for one CRLF per full line.
    lines.reserve(encoded.size() + encoded.size() / kBase64LineLength * 2);
    for (size_t start = 0; start < encoded.size(); start += kBase64LineLength) {
        if (start > 0) lines += "\r\n";
        // The last line may be shorter, and no CRLF follows it.
        lines.append(encoded, start, kBase64LineLength);
    }
    return lines;
}

std::string AttachmentContentType(std::string_view name) {
    const size_t dot = name.rfind('.');
    std::string extension(dot == std::string_view::npos ? std::string_view() : name.substr(dot));
    // Compares the extension case-insensitively: "shot.Png" is image/png, and a name without a dot
    // gets an empty extension and octet-stream.
    std::transform(extension.begin(), extension.end(), extension.begin(), ::toupper);
    return extension == ".PNG" ? "image/png" : "application/octet-stream";
}

std::string BuildAttachmentPart(const TMailMessage::Attachment& attachment) {
    std::string name = RemoveControlChars(attachment.Name);
    // A double quote would end the quoted name and filename parameters early, so each becomes a
    // single quote.
    std::replace(name.begin(), name.end(), '"', '\'');
    const std::string quotedName = EncodeHeaderText(name);
    return std::string("\r\n--") + kMailBoundary + "\r\nContent-Type: " + AttachmentContentType(name) +
           ";\r\n        name=\"" + quotedName + "\"\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment;\r\n        filename=\"" + quotedName + "\"\r\n\r\n" +
           EncodeAttachmentBase64(attachment.Bytes) + "\r\n";
}

std::string BuildMailText(const TMailMessage& message) {
    std::string text;
    text += "Date: " + message.Date + "\r\n";
    const std::string from = RemoveControlChars(message.From);
    const size_t nameEnd = from.find("\" <");
    if (from.starts_with('"') && nameEnd != std::string::npos) {
        // Only the display name may need encoding; the address is ASCII.
        const std::string name = from.substr(1, nameEnd - 1);
        const std::string encoded = EncodeHeaderText(name);
        // When encoding changes the name, the quotes are dropped and the encoded word is followed
        // by " <address>", since an encoded word may not stand inside a quoted string; an ASCII
        // name leaves the header unchanged.
        text += "From: " + (encoded == name ? from : encoded + from.substr(nameEnd + 1)) + "\r\n";
    } else {
        text += "From: " + EncodeHeaderText(from) + "\r\n";
    }
    text += "Subject: " + EncodeHeaderText(RemoveControlChars(message.Subject)) + "\r\n";
    text += "To: <" + RemoveControlChars(message.Recipient) + ">\r\n";
    text += std::string("Content-Type: multipart/mixed; boundary=\"") + kMailBoundary + "\";\r\n";
    text += "MIME-Version: 1.0\r\n";
    text += "Message-ID: <" + message.MessageID + ">\r\n\r\n";
    text += std::string("This is a multi-part message in MIME format\r\n\r\n--") + kMailBoundary + "\r\n";
    // A body of 7-bit lines of at most 998 characters is sent as it is with CRLF line ends;
    // anything else is sent as base64 GBK text.
    if (IsPlainText(message.Body)) {
        text += "Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\n" + CRLFLines(message.Body);
    } else {
        text += std::string("Content-Type: text/plain; charset=\"") + kCharset +
                "\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + EncodeAttachmentBase64(message.Body);
    }
    // Ends the body part's last line before the next boundary line.
    text += "\r\n";
    for (const TMailMessage::Attachment& attachment : message.Attachments) text += BuildAttachmentPart(attachment);
    // The closing boundary carries the trailing "--" that ends the multipart body.
    text += std::string("--") + kMailBoundary + "--\r\n";
    return text;
}

std::string SMTPDataText(std::string_view text) {
    const std::string lines = CRLFLines(text);
    std::string data;
    data.reserve(lines.size() + 16);
    bool lineStart = true;
    for (char c : lines) {
        // Dot-stuffing: a line that starts with "." gets a second one, so the server does not read
        // it as the end of the data.
        if (lineStart && c == '.') data += '.';
        data += c;
        lineStart = c == '\n';
    }
    // The final dot must stand on a line of its own; the returned text ends with that dot and no
    // line break after it, and empty input gives just ".".
    if (!data.empty() && !data.ends_with("\r\n")) data += "\r\n";
    return data + ".";
}

}  // namespace crashreport
