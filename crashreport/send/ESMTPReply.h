#pragma once

#include <string_view>

// The replies of an SMTP server as they arrive, apart from the socket.
namespace crashreport {

// The reply code: the decimal digits at the start of `reply`; -1 when it
// does not start with one.
int SMTPReplyCode(std::string_view reply);
// Whether `received` ends with a whole final reply line ("250 ok\r\n", not
// "250-" continuation lines or a line still arriving).
bool SMTPReplyComplete(std::string_view received);

}  // namespace crashreport
