#pragma once

#include "crashreport/send/EDnsMessage.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Finding the mail exchanger of a recipient's domain: DNS MX queries over
// UDP to the machine's DNS servers. Building the query and reading the
// reply (EDnsMessage.h) are pure; every length and pointer of a reply is
// checked.
//
// A reply counts only when it repeats the query's random identifier and its
// question, and only an MX record of the name asked (or of the alias a CNAME
// record of it names) is used: an outsider who cannot see the query would
// have to guess both the socket's port and the identifier to forge one.
namespace crashreport {

// Asked last, after the machine's own servers.
inline constexpr char kFallbackDNSServer[] = "8.8.8.8";

// The machine's DNS servers (IPHLPAPI's GetNetworkParams, when present), then
// kFallbackDNSServer; "0.0.0.0" entries left out.
std::vector<std::string> GetDNSServers();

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
