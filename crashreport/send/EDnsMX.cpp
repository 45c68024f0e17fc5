/*
 * Finds the mail exchanger of an address's domain by sending DNS MX queries over UDP.
 * GetDNSServers loads IPHLPAPI at run time to read the machine's resolver list, then appends the
 * fallback server. ResolveMXRecord walks those servers in order, three tries each, with a fresh
 * random identifier per query and a longer wait on each try, and returns the first usable
 * exchanger. A datagram that is not a reply to the current query is skipped, and the wait
 * continues within the same limit.
 */
#include "crashreport/send/EDnsMX.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/send/ESecureRandom.h"
#include "crashreport/send/ESocketsClient.h"
#include "framework/ByteReader.h"
#include "framework/CodePage.h"
#include "framework/UniqueHandle.h"

#include <iphlpapi.h>

#include <algorithm>
#include <memory>

namespace crashreport {
namespace {

struct ServerAddress {
    std::string host;
    uint16_t port = 53;
};

ServerAddress SplitServer(const std::string& server) {
    const size_t colon = server.find(':');
    if (colon == std::string::npos) return {server, 53};
    return {server.substr(0, colon), static_cast<uint16_t>(std::stoul(server.substr(colon + 1)))};
}

void AddServer(std::vector<std::string>& servers, const char* address) {
    const std::string text = Trim(address);
    if (!text.empty() && text != "0.0.0.0") servers.push_back(text);
}

}  // namespace

std::vector<std::string> GetDNSServers() {
    std::vector<std::string> servers;
    // The library is loaded at run time, so a system lacking it or its GetNetworkParams still gets
    // the fallback server. UniqueModule frees the module on return.
    const framework::UniqueModule library(LoadLibraryA("IPHLPAPI.DLL"));
    const auto getNetworkParams = library ? reinterpret_cast<decltype(&::GetNetworkParams)>(
                                                reinterpret_cast<void*>(GetProcAddress(library.get(), "GetNetworkParams")))
                                          : nullptr;
    if (getNetworkParams) {
        ULONG size = 0;
        // The first call, made with no buffer, reports the needed size along with
        // ERROR_BUFFER_OVERFLOW. The buffer is then allocated at exactly that size.
        if (getNetworkParams(nullptr, &size) == ERROR_BUFFER_OVERFLOW && size >= sizeof(FIXED_INFO)) {
            std::unique_ptr<std::byte[]> buffer(new std::byte[size]);
            auto* info = reinterpret_cast<FIXED_INFO*>(buffer.get());
            if (getNetworkParams(info, &size) == ERROR_SUCCESS) {
                // DnsServerList is a linked list that lives inside the same buffer, so it is
                // walked before the buffer is freed.
                for (const IP_ADDR_STRING* entry = &info->DnsServerList; entry; entry = entry->Next) {
                    AddServer(servers, entry->IpAddress.String);
                }
            }
        }
    }
    // The fallback is appended last, so it is asked only after every machine server has failed. If
    // the machine also lists it, it is asked twice.
    AddServer(servers, kFallbackDNSServer);
    return servers;
}

std::string ResolveMXRecord(std::string_view address, uint32_t timeout, const std::vector<std::string>& servers) {
    const std::string domain = MailDomain(address);
    BuildMXQuery(domain, 0);  // refuses a domain without a DNS form before any server is asked
    // Example: timeout 3000 gives a base of 1050 ms, so the three tries wait at most 1050, 1150
    // and 1250 ms.
    const uint32_t base = (timeout + 150) / 3;
    std::string lastFailure;
    for (const std::string& server : servers) {
        const ServerAddress peer = SplitServer(server);
        for (uint32_t attempt = 0; attempt < 3; ++attempt) {
            // Each try gets its own identifier, so a late reply to an earlier try fails the
            // identifier match in ParseMXReply.
            const std::string query = BuildMXQuery(domain, static_cast<uint16_t>(SecureRandom32()));
            const uint32_t limit = base + 100 * attempt;
            try {
                TRavelinClientSocket socket(peer.host, limit, false, peer.port);
                socket.Connect();
                // A short send moves on to the next try without recording a failure.
                if (socket.SendString(query) != query.size()) continue;
                const DWORD sent = GetTickCount();
                std::optional<std::string> host;
                while (!host) {
                    // Unsigned subtraction of tick counts stays correct across the GetTickCount
                    // wraparound.
                    const uint32_t waited = GetTickCount() - sent;
                    const std::optional<std::string> datagram =
                        socket.ReceiveDatagram(waited < limit ? limit - waited : 0);
                    if (!datagram) break;
                    // A datagram that is no reply to this query is passed over.
                    host = ParseMXReply(framework::AsBytes(*datagram), framework::AsBytes(query));
                }
                // nullopt means no reply to this query arrived in time. An empty string means a
                // reply to it arrived but named no exchanger. Both cases go on to the next try.
                if (!host) {
                    lastFailure = framework::Cp936ToUtf8(server) + " did not answer";
                } else if (host->empty()) {
                    lastFailure = framework::Cp936ToUtf8(server) + " gave no usable MX answer";
                } else {
                    return *host;
                }
            } catch (const ERavelinSocketError& error) {
                // Only the latest failure's text is kept for the final message.
                lastFailure = error.what();
            }
        }
    }
    std::string message = "Cannot resolve the \"" + framework::Cp936ToUtf8(domain) + "\" MX record.";
    if (!lastFailure.empty()) message += " (" + lastFailure + ")";
    throw ERavelinSocketError(message);
}

std::string ResolveMXRecord(std::string_view address, uint32_t timeout) {
    return ResolveMXRecord(address, timeout, GetDNSServers());
}

}  // namespace crashreport
