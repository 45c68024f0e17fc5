#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Finding the mail exchanger of a recipient's domain: DNS MX queries over
// UDP to the machine's DNS servers. Building the query and reading the
// reply are pure; every length and pointer of a reply is checked.
namespace crashreport {

// The identifier every query carries and every accepted reply repeats.
inline constexpr uint16_t kMXQueryID = 0x4141;
// Asked last, after the machine's own servers.
inline constexpr char kFallbackDNSServer[] = "8.8.8.8";

// The query datagram for `domain` (recursion desired, one MX question of
// class IN). Throws ERavelinSocketError for a domain that has no DNS form
// (an empty label, a label over 63 bytes, over 253 bytes in all).
std::string BuildMXQuery(std::string_view domain);

// The exchanger named by the first answer of a reply to BuildMXQuery: the
// name at the answer's data position plus 2 (after the preference). ''
// when the reply is not an answer to our query (identifier, reply bit,
// error code), has no answer, or is truncated or malformed anywhere on the
// way (a compression pointer that does not point backwards included).
std::string ParseMXReply(std::span<const std::byte> reply);

// The machine's DNS servers (IPHLPAPI's GetNetworkParams, when present), then
// kFallbackDNSServer; "0.0.0.0" entries left out.
std::vector<std::string> GetDNSServers();

// The domain of an e-mail address: the text after the first "@", or the
// whole text when there is none.
std::string MailDomain(std::string_view address);

// The mail exchanger of `address`'s domain, asking each of `servers` in turn
// ("a.b.c.d", or "a.b.c.d:port" for a server on another port than 53) up to
// three times, each try waiting (timeout + 150) / 3 + 100 x try
// milliseconds. Throws ERavelinSocketError "Cannot resolve the "<domain>"
// MX record." when no server names one.
std::string ResolveMXRecord(std::string_view address, uint32_t timeout, const std::vector<std::string>& servers);
// The same with GetDNSServers().
std::string ResolveMXRecord(std::string_view address, uint32_t timeout);

}  // namespace crashreport
