// A datagram that arrives on the MX lookup's socket, read against the query
// that was sent: the first two bytes give the query's identifier, then a
// length byte and the domain asked, then the datagram.
#include "crashreport/send/EDnsMessage.h"
#include "crashreport/send/ESocketError.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3 || size - 3 < data[2]) return 0;
    const auto id = static_cast<uint16_t>(data[0] | data[1] << 8);
    const std::string domain(reinterpret_cast<const char*>(data + 3), data[2]);
    std::string query;
    try {
        query = crashreport::BuildMXQuery(domain, id);
    } catch (const crashreport::ERavelinSocketError&) {
        return 0;  // a domain with no DNS form is refused before any query
    }
    const auto reply = std::as_bytes(std::span(data + 3 + data[2], size - 3 - data[2]));
    const std::optional<std::string> exchanger =
        crashreport::ParseMXReply(reply, std::as_bytes(std::span(query.data(), query.size())));
    if (exchanger && exchanger->size() > 255) __builtin_trap();  // no DNS name is longer
    return 0;
}
