// An SMTP server's replies as they arrive on the socket, piece by piece (the
// first byte gives the pieces' size): each piece is added to what came
// before, until the reply is whole or longer than any reply may be.
#include "crashreport/send/ESMTPReply.h"

#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t piece = data[0] % 16 + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string received;
    for (size_t at = 0; at < stream.size(); at += piece) {
        received += stream.substr(at, piece);
        if (crashreport::SMTPReplyComplete(received)) {
            const int code = crashreport::SMTPReplyCode(received);
            if (code < -1 || code > 999999999) __builtin_trap();
            received.clear();
        }
    }
    crashreport::SMTPReplyCode(received);
    return 0;
}
