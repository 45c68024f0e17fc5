#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The DNS messages of the MX lookup (EDnsMX.h): the query built and the
// reply read, apart from the sockets that carry them.
namespace crashreport {

// The query datagram for `domain` (recursion desired, one MX question of
// class IN) under identifier `id`. Throws ERavelinSocketError for a domain
// that has no DNS form (an empty label, a label over 63 bytes, over 253
// bytes in all).
std::string BuildMXQuery(std::string_view domain, uint16_t id);

// What a datagram says to the query `query` (as BuildMXQuery made it):
// none when it is no reply to that query (another identifier, no reply bit,
// another question, or a header or question that cannot be read): the
// caller waits on for the real one. Otherwise the exchanger of the first MX
// record of class IN for the name asked (names compare case-insensitively),
// or '' when the reply has an error code, no such record, or is truncated
// or malformed on the way (a compression pointer that does not point
// backwards included).
std::optional<std::string> ParseMXReply(std::span<const std::byte> reply, std::span<const std::byte> query);

// The domain of an e-mail address: the text after the first "@", or the
// whole text when there is none.
std::string MailDomain(std::string_view address);

}  // namespace crashreport
