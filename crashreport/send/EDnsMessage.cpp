#include "crashreport/send/EDnsMessage.h"

#include "crashreport/core/ECoreText.h"
#include "crashreport/send/ESocketError.h"
#include "framework/ByteReader.h"
#include "framework/CodePage.h"

namespace crashreport {
namespace {

constexpr uint16_t kTypeCNAME = 5;
constexpr uint16_t kTypeMX = 15;
constexpr uint16_t kClassIN = 1;
constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxNameLength = 255;
// A name of at most 255 bytes has at most 127 labels, so no honest name
// needs more pointers than that.
constexpr int kMaxPointers = 127;

void PutU16(std::string& out, uint16_t value) {
    out += static_cast<char>(value >> 8);
    out += static_cast<char>(value & 0xFF);
}

uint16_t U16(framework::ByteReader& reader) {
    const uint16_t high = reader.u8();
    return static_cast<uint16_t>(high << 8 | reader.u8());
}

// Reads the name at the reader's position and leaves the reader after it
// (after the first pointer's two bytes when it is compressed). Every pointer
// must point before the label that holds it, so no chain can loop, and a name
// may use at most kMaxPointers of them. Returns false for a name that leaves
// the reply, is over 255 bytes, or uses the reserved label kinds.
bool ReadName(framework::ByteReader& reader, std::span<const std::byte> reply, std::string* name) {
    framework::ByteReader cursor = reader;
    bool jumped = false;
    int pointers = 0;
    size_t length = 0;
    std::string text;
    for (;;) {
        const size_t labelStart = cursor.position();
        const uint8_t count = cursor.u8();
        if (!cursor.ok()) return false;
        if (count == 0) break;
        if ((count & 0xC0) == 0xC0) {
            const size_t target = static_cast<size_t>(count & 0x3F) << 8 | cursor.u8();
            if (!cursor.ok() || target >= labelStart || ++pointers > kMaxPointers) return false;
            if (!jumped) {
                reader = cursor;
                jumped = true;
            }
            cursor = framework::ByteReader(reply);
            cursor.seek(target);
            continue;
        }
        if ((count & 0xC0) != 0) return false;
        const std::string label = cursor.text(count);
        length += count + 1u;
        if (!cursor.ok() || length > kMaxNameLength) return false;
        text += label;
        text += '.';
    }
    if (!jumped) reader = cursor;
    if (!text.empty()) text.pop_back();
    if (name) *name = std::move(text);
    return true;
}

// DNS compares names without regard to ASCII case; a final root dot is the
// same name.
bool SameName(std::string_view a, std::string_view b) {
    if (a.ends_with('.')) a.remove_suffix(1);
    if (b.ends_with('.')) b.remove_suffix(1);
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return tolower(static_cast<unsigned char>(x)) == tolower(static_cast<unsigned char>(y));
           });
}

// The name a record's data holds (from `skip` bytes into it), when it lies
// within the data.
std::optional<std::string> RecordName(const framework::ByteReader& record, std::span<const std::byte> reply,
                                      size_t skip, size_t dataEnd) {
    framework::ByteReader data = record;
    data.skip(skip);
    std::string name;
    if (!ReadName(data, reply, &name) || data.position() > dataEnd) return std::nullopt;
    return name;
}

}  // namespace

std::string BuildMXQuery(std::string_view domain, uint16_t id) {
    std::string query;
    PutU16(query, id);
    PutU16(query, 0x0100);  // recursion desired
    PutU16(query, 1);
    query.append(6, '\0');
    if (domain.empty() || domain.size() > 253) {
        throw ERavelinSocketError("Cannot resolve the \"" + framework::Cp936ToUtf8(domain) +
                                  "\" MX record: not a domain name.");
    }
    size_t start = 0;
    for (;;) {
        const size_t dot = domain.find('.', start);
        const std::string_view label = domain.substr(start, dot == std::string_view::npos ? dot : dot - start);
        // A single trailing dot names the root and ends the name.
        if (label.empty() && dot == std::string_view::npos && start > 0) break;
        if (label.empty() || label.size() > 63) {
            throw ERavelinSocketError("Cannot resolve the \"" + framework::Cp936ToUtf8(domain) +
                                      "\" MX record: not a domain name.");
        }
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

std::optional<std::string> ParseMXReply(std::span<const std::byte> reply, std::span<const std::byte> query) {
    framework::ByteReader asked(query);
    const uint16_t id = U16(asked);
    asked.skip(kHeaderSize - 2);
    std::string domain;
    if (!ReadName(asked, query, &domain)) return std::nullopt;

    framework::ByteReader reader(reply);
    const uint16_t replyID = U16(reader);
    const uint16_t flags = U16(reader);
    const uint16_t questions = U16(reader);
    const uint16_t answers = U16(reader);
    reader.skip(4);  // authority and additional counts
    if (!reader.ok() || replyID != id || (flags & 0x8000) == 0 || questions != 1) return std::nullopt;
    std::string questionName;
    if (!ReadName(reader, reply, &questionName)) return std::nullopt;
    const uint16_t questionType = U16(reader);
    const uint16_t questionClass = U16(reader);
    if (!reader.ok() || !SameName(questionName, domain) || questionType != kTypeMX || questionClass != kClassIN) {
        return std::nullopt;
    }
    if ((flags & 0x000F) != 0) return std::string();

    // Each record takes at least 11 bytes of the reply, so the walk is as
    // long as the reply at most.
    std::string owner = domain;
    for (uint16_t i = 0; i < answers; ++i) {
        std::string name;
        if (!ReadName(reader, reply, &name)) return std::string();
        const uint16_t type = U16(reader);
        const uint16_t recordClass = U16(reader);
        reader.skip(4);  // time to live
        const uint16_t dataLength = U16(reader);
        if (!reader.ok() || dataLength > reader.remaining()) return std::string();
        const size_t dataEnd = reader.position() + dataLength;
        if (recordClass == kClassIN && SameName(name, owner)) {
            if (type == kTypeMX) {
                // Only the first record is used: preferences are not compared.
                return RecordName(reader, reply, 2, dataEnd).value_or(std::string());
            }
            if (type == kTypeCNAME) {
                const std::optional<std::string> alias = RecordName(reader, reply, 0, dataEnd);
                if (!alias) return std::string();
                owner = *alias;
            }
        }
        reader.seek(dataEnd);
    }
    return std::string();
}

std::string MailDomain(std::string_view address) {
    const size_t at = address.find('@');
    return std::string(at == std::string_view::npos ? address : address.substr(at + 1));
}

}  // namespace crashreport
