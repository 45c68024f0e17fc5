/*
 * Finds an address's mail exchanger with hand-built DNS datagrams. ResolveMXRecord takes the
 * domain from MailDomain and builds one query with BuildMXQuery. It sends the query over a
 * TRavelinClientSocket to each server in turn, up to three tries each, and returns the first host
 * that ParseMXReply finds. ParseMXReply reads through a framework::ByteReader whose ok() is
 * checked after reads, and ReadName follows compressed names only backwards. Failures are recorded
 * as they happen, and only the last one goes into the thrown ERavelinSocketError.
 */
#include "crashreport/report/EDnsMX.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/report/ESocketsClient.h"
#include "framework/ByteReader.h"
#include "framework/UniqueHandle.h"

#include <iphlpapi.h>

#include <memory>

namespace crashreport {
namespace {

constexpr uint16_t kTypeMX = 15;
constexpr uint16_t kClassIN = 1;
constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxNameLength = 255;
constexpr size_t kMaxDatagram = 65536;

// Network byte order, high byte first: 0x0100 gives the bytes 0x01 then 0x00.
void PutU16(std::string& out, uint16_t value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}

// The high byte is read in its own statement, so the two reads are sure to happen in that order.
uint16_t U16(framework::ByteReader& reader) {
    const uint16_t high = reader.u8();
    return static_cast<uint16_t>(high << 8 | reader.u8());
}

// Reads the name at the reader's position and leaves the reader after it
// (after the first pointer's two bytes when it is compressed). Every pointer
// must point before the label that holds it, so no chain can loop. Returns
// false for a name that leaves the reply, is over 255 bytes, or uses the
// reserved label kinds.
bool ReadName(framework::ByteReader& reader, std::span<const std::byte> reply, std::string* name) {
    // The work is done on a copy, so `reader` moves only once the name's end, or its first
    // pointer, is known.
    framework::ByteReader cursor = reader;
    bool jumped = false;
    size_t length = 0;
    std::string text;
    for (;;) {
        const size_t labelStart = cursor.position();
        const uint8_t count = cursor.u8();
        if (!cursor.ok()) return false;
        if (count == 0) break;
        // The top two bits set mark a compression pointer with a 14-bit offset. The bytes 0xC0
        // 0x0C point to offset 12, just after the header.
        if ((count & 0xC0) == 0xC0) {
            const size_t target = static_cast<size_t>(count & 0x3F) << 8 | cursor.u8();
            // Refusing a target at or after the pointer's own label means each jump lands strictly
            // earlier, so a chain must end.
            if (!cursor.ok() || target >= labelStart) return false;
            if (!jumped) {
                // Only the first pointer decides where the caller resumes: right after its two
                // bytes.
                reader = cursor;
                jumped = true;
            }
            cursor = framework::ByteReader(reply);
            cursor.seek(target);
            continue;
        }
        // Labels whose top bits are 01 or 10 are of the reserved kinds.
        if ((count & 0xC0) != 0) return false;
        const std::string label = cursor.text(count);
        // The length byte counts too: "mail.example" adds 5 and then 8, for 13.
        length += count + 1u;
        if (!cursor.ok() || length > kMaxNameLength) return false;
        text += label;
        text += '.';
    }
    if (!jumped) reader = cursor;
    // This drops the final dot. The root name, a lone zero byte, gives "".
    if (!text.empty()) text.pop_back();
    if (name) *name = std::move(text);
    return true;
}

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

std::string BuildMXQuery(std::string_view domain) {
    std::string query;
    PutU16(query, kMXQueryID);
    // The identifier and flags are followed by one question, then six zero bytes for the answer,
    // authority and additional counts.
    PutU16(query, 0x0100);  // recursion desired
    PutU16(query, 1);
    query.append(6, '\0');
    if (domain.empty() || domain.size() > 253) {
        throw ERavelinSocketError("Cannot resolve the \"" + std::string(domain) + "\" MX record: not a domain name.");
    }
    size_t start = 0;
    for (;;) {
        const size_t dot = domain.find('.', start);
        const std::string_view label = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // A single trailing dot names the root and ends the name.
        if (label.empty() && dot == std::string_view::npos && start > 0) break;
        if (label.empty() || label.size() > 63) {
            throw ERavelinSocketError("Cannot resolve the \"" + std::string(domain) +
                                      "\" MX record: not a domain name.");
        }
        // Each label is written as its length and then its bytes: "mx.example" becomes 2 "mx" 7
        // "example", followed by the 0 added below.
        query += static_cast<char>(label.size());
        query += label;
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    query += '\0';
    PutU16(query, kTypeMX);
    PutU16(query, kClassIN);
    return query;
}

std::string ParseMXReply(std::span<const std::byte> reply) {
    framework::ByteReader reader(reply);
    const uint16_t id = U16(reader);
    const uint16_t flags = U16(reader);
    const uint16_t questions = U16(reader);
    const uint16_t answers = U16(reader);
    reader.skip(4);  // authority and additional counts
    // A reply needs the response bit 0x8000, a response code of 0 in the low four bits, and at
    // least one answer.
    if (!reader.ok() || id != kMXQueryID || (flags & 0x8000) == 0 || (flags & 0x000F) != 0 || answers == 0) {
        return {};
    }
    for (uint16_t i = 0; i < questions; ++i) {
        if (!ReadName(reader, reply, nullptr)) return {};
        reader.skip(4);  // type and class
    }
    // Only the first answer's record is read. Its type is not checked against MX.
    if (!ReadName(reader, reply, nullptr)) return {};
    reader.skip(8);  // type, class, time to live
    const uint16_t dataLength = U16(reader);
    const size_t dataStart = reader.position();
    // Under 3 bytes the data cannot hold the 2-byte preference and even the root name.
    if (!reader.ok() || dataLength < 3 || dataLength > reader.remaining()) return {};
    reader.skip(2);  // preference: only the first answer is used
    std::string host;
    // The name must end inside the record's data. A compressed name may point elsewhere in the
    // reply, but the reader resumes right after the pointer.
    if (!ReadName(reader, reply, &host) || reader.position() > dataStart + dataLength) return {};
    return host;
}

std::vector<std::string> GetDNSServers() {
    std::vector<std::string> servers;
    const framework::UniqueModule library(LoadLibraryA("IPHLPAPI.DLL"));
    const auto getNetworkParams = library ? reinterpret_cast<decltype(&::GetNetworkParams)>(
                                                reinterpret_cast<void*>(GetProcAddress(library.get(), "GetNetworkParams")))
                                          : nullptr;
    if (getNetworkParams) {
        ULONG size = 0;
        // The first call, with no buffer, only asks for the size the list needs.
        if (getNetworkParams(nullptr, &size) == ERROR_BUFFER_OVERFLOW && size >= sizeof(FIXED_INFO)) {
            std::unique_ptr<std::byte[]> buffer(new std::byte[size]);
            auto* info = reinterpret_cast<FIXED_INFO*>(buffer.get());
            if (getNetworkParams(info, &size) == ERROR_SUCCESS) {
                // The DNS servers form a linked list that starts inside FIXED_INFO.
                for (const IP_ADDR_STRING* entry = &info->DnsServerList; entry; entry = entry->Next) {
                    AddServer(servers, entry->IpAddress.String);
                }
            }
        }
    }
    AddServer(servers, kFallbackDNSServer);
    return servers;
}

std::string MailDomain(std::string_view address) {
    const size_t at = address.find('@');
    return std::string(at == std::string_view::npos ? address : address.substr(at + 1));
}

std::string ResolveMXRecord(std::string_view address, uint32_t timeout, const std::vector<std::string>& servers) {
    const std::string domain = MailDomain(address);
    const std::string query = BuildMXQuery(domain);
    // With a timeout of 3000, base is 1050, so the three tries wait 1050, 1150 and 1250 ms.
    const uint32_t base = (timeout + 150) / 3;
    std::string lastFailure;
    for (const std::string& server : servers) {
        const ServerAddress peer = SplitServer(server);
        for (uint32_t attempt = 0; attempt < 3; ++attempt) {
            try {
                TRavelinClientSocket socket(peer.host, base + 100 * attempt, false, peer.port);
                socket.Connect();
                // A short send counts as a failed try without recording a reason.
                if (socket.SendString(query) != query.size()) continue;
                const std::string reply =
                    socket.ReceiveWithTimeout([](const std::string& received) { return !received.empty(); });
                if (reply.empty()) {
                    lastFailure = server + " did not answer";
                    continue;
                }
                std::string host = ParseMXReply(framework::AsBytes(reply));
                if (!host.empty()) return host;
                lastFailure = server + " gave no usable MX answer";
            } catch (const ERavelinSocketError& error) {
                // A socket error ends only this try; the next try or server follows.
                lastFailure = error.what();
            }
        }
    }
    std::string message = "Cannot resolve the \"" + domain + "\" MX record.";
    if (!lastFailure.empty()) message += " (" + lastFailure + ")";
    throw ERavelinSocketError(message);
}

std::string ResolveMXRecord(std::string_view address, uint32_t timeout) {
    return ResolveMXRecord(address, timeout, GetDNSServers());
}

}  // namespace crashreport
