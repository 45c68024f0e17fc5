#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Finding the mail exchanger of a recipient's domain: DNS MX queries over
// UDP to the machine's DNS servers. Building the query and reading the
// reply are pure; every length and pointer of a reply is checked.
//
// A reply counts only when it repeats the query's random identifier and its
// question, and only an MX record of the name asked (or of the alias a CNAME
// record of it names) is used: an outsider who cannot see the query would
// have to guess both the socket's port and the identifier to forge one.
namespace crashreport {

// Asked last, after the machine's own servers.
inline constexpr char kFallbackDNSServer[] = "8.8.8.8";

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

// The machine's DNS servers (IPHLPAPI's GetNetworkParams, when present), then
// kFallbackDNSServer; "0.0.0.0" entries left out.
std::vector<std::string> GetDNSServers();

// The domain of an e-mail address: the text after the first "@", or the
// whole text when there is none.
std::string MailDomain(std::string_view address);

// The mail exchanger of `address`'s domain, asking each of `servers` in turn
// ("a.b.c.d", or "a.b.c.d:port" for a server on another port than 53) up to
// three times, each try a query of its own identifier, waiting at most
// (timeout + 150) / 3 + 100 x try milliseconds for its reply (datagrams that
// are no reply to it are passed over). Throws ERavelinSocketError "Cannot resolve the "<domain>"
// MX record." when no server names one.
std::string ResolveMXRecord(std::string_view address, uint32_t timeout, const std::vector<std::string>& servers);
// The same with GetDNSServers().
std::string ResolveMXRecord(std::string_view address, uint32_t timeout);

}  // namespace crashreport
