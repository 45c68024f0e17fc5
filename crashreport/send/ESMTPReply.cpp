/*
 * Parses an SMTP server's replies from received text: the numeric code at the start of a line, and
 * whether the buffer ends with the final line of a possibly multi-line reply.
 */
#include "crashreport/send/ESMTPReply.h"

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
    // The last line starts after the previous newline; "250-a\r\n250 b\r\n" leaves "250 b\r",
    // which ends the reply.
    const size_t start = withoutEnd.find_last_of('\n');
    const std::string_view last = start == std::string_view::npos ? withoutEnd : withoutEnd.substr(start + 1);
    // "250-..." continues the reply; "250 ..." and a bare "250" end it.
    return last.size() < 4 || last[3] != '-';
}

}  // namespace crashreport
