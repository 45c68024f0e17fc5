// TEndCentral: finding the end-of-central-directory record at the end of an
// archive, with its Zip64 locator and record.
#include "ziplib/azZipObj.h"

#include "framework/ByteReader.h"
#include "ziplib/Zip64Fields.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

namespace ziplib {
namespace {

// The record follows at most a 65535-byte comment.
constexpr size_t kLongestTail = kEndCentralSize + 65535;
// Signature, disk, 64-bit offset and disk count: 4 + 4 + 8 + 4 bytes.
constexpr size_t kZip64LocatorSize = 20;
// The fixed part of the Zip64 end record as read below: 4 + 8 + 2 + 2 + 4 + 4 + 8 + 8 + 8 + 8
// bytes; any data after it is not read.
constexpr size_t kZip64EndCentralSize = 56;

template <size_t N>
bool ReadAt(TStream& stream, int64_t position, std::array<std::byte, N>& bytes) {
    // A negative position means the record starts too close to the start of the file for this
    // block to come before it, which counts as absent.
    if (position < 0) return false;
    stream.Seek(position, soBeginning);
    return stream.Read(bytes.data(), N) == N;
}

}  // namespace

// Each getter hands the narrow field and the matching Zip64 member to WideValue together.
uint32_t TEndCentral::ThisDisk() const { return WideValue(thisDisk_, Zip64EndCentral, &TZip64EndCentral::ThisDisk); }

uint32_t TEndCentral::CentralDisk() const {
    return WideValue(centralDisk_, Zip64EndCentral, &TZip64EndCentral::CentralDisk);
}

uint64_t TEndCentral::TotalEntries() const {
    return WideValue(totalEntries_, Zip64EndCentral, &TZip64EndCentral::TotalEntries);
}

uint64_t TEndCentral::CentralOffset() const {
    return WideValue(centralOffset_, Zip64EndCentral, &TZip64EndCentral::CentralOffset);
}

void TEndCentral::SetTotalEntries(uint64_t value) {
    // When a Zip64 record is present, it also receives the full count directly.
    if (Zip64EndCentral) Zip64EndCentral->TotalEntries = value;
    SetWideValue(totalEntries_, Zip64EndCentral, &TZip64EndCentral::TotalEntries, value);
}

void TEndCentral::SetCentralOffset(uint64_t value) {
    SetWideValue(centralOffset_, Zip64EndCentral, &TZip64EndCentral::CentralOffset, value);
}

bool TEndCentral::ReadFromStream(TStream& stream) {
    const int64_t size = stream.Size();
    // An empty file is no archive: an archive with no entries still has its
    // 22-byte record.
    if (size < static_cast<int64_t>(kEndCentralSize)) return false;
    // Example: a 1000-byte file is read whole, while a 1 MB file is read only in its last 65557
    // bytes.
    const size_t tailSize = static_cast<size_t>(std::min<int64_t>(size, kLongestTail));
    const int64_t tailStart = size - static_cast<int64_t>(tailSize);
    std::vector<std::byte> tail(tailSize);
    stream.Seek(tailStart, soBeginning);
    if (stream.Read(tail.data(), tail.size()) != tail.size()) return false;

    // Scanning from the end, the first record whose comment reaches exactly
    // to the end of the file wins, so that a signature inside the comment is
    // not taken for the record. Without one (bytes appended after the
    // archive), the last signature stands.
    const uint32_t signature = kZipSignatures.EndCentral;
    std::optional<size_t> lastSignature;
    std::optional<size_t> record;
    // Starts at tailSize - 22, the last offset where a whole record fits, and counts down to 0;
    // the "+ 1" with the post-decrement makes 0 the final pass without unsigned wrap.
    for (size_t position = tailSize - kEndCentralSize + 1; position-- > 0;) {
        // A cheap first-byte test before decoding four bytes.
        if (static_cast<uint8_t>(tail[position]) != (signature & 0xFF)) continue;
        framework::ByteReader candidate(std::span<const std::byte>(tail).subspan(position, kEndCentralSize));
        if (candidate.u32() != signature) continue;
        // The first hit in this backward scan is the signature nearest the end.
        if (!lastSignature) lastSignature = position;
        // Moves to the comment length at offset 20 of the record.
        candidate.skip(16);
        if (position + kEndCentralSize + candidate.u16() == tailSize) {
            record = position;
            break;
        }
    }
    if (!record) record = lastSignature;
    if (!record) return false;

    // Reached only once a record was chosen, so every false return above leaves the object's
    // fields as they were.
    Clear();
    framework::ByteReader fields(std::span<const std::byte>(tail).subspan(*record, kEndCentralSize));
    Signature = fields.u32();
    thisDisk_ = fields.u16();
    centralDisk_ = fields.u16();
    EntriesThisDisk = fields.u16();
    totalEntries_ = fields.u16();
    CentralSize = fields.u32();
    centralOffset_ = fields.u32();
    CommentLength = fields.u16();
    // The record's offset in the file, from its offset in the tail.
    const int64_t recordPosition = tailStart + static_cast<int64_t>(*record);
    ZipCommentPosition = recordPosition + static_cast<int64_t>(kEndCentralSize);

    std::array<std::byte, kZip64LocatorSize> locatorBytes;
    // A missing or unreadable locator still yields true; the archive then simply has no Zip64
    // part.
    if (!ReadAt(stream, recordPosition - static_cast<int64_t>(kZip64LocatorSize), locatorBytes)) return true;
    framework::ByteReader locator(locatorBytes);
    if (locator.u32() != kZipSignatures.Zip64Locator) return true;
    // The locator is kept even when the Zip64 end record below proves unreadable, and the result
    // is still true.
    TZip64Locator& kept = Zip64Locator.emplace();
    kept.EndCentralDisk = locator.u32();
    kept.EndCentralOffset = locator.u64();
    kept.TotalDisks = locator.u32();

    std::array<std::byte, kZip64EndCentralSize> endBytes;
    // An offset beyond the file is rejected before any seek.
    if (kept.EndCentralOffset > static_cast<uint64_t>(size) ||
        !ReadAt(stream, static_cast<int64_t>(kept.EndCentralOffset), endBytes)) {
        return true;
    }
    framework::ByteReader zip64(endBytes);
    if (zip64.u32() != kZipSignatures.Zip64EndCentral) return true;
    TZip64EndCentral& end = Zip64EndCentral.emplace();
    end.RecordSize = zip64.u64();
    end.VersionMadeBy = zip64.u16();
    end.VersionNeeded = zip64.u16();
    end.ThisDisk = zip64.u32();
    end.CentralDisk = zip64.u32();
    end.EntriesThisDisk = zip64.u64();
    end.TotalEntries = zip64.u64();
    end.CentralSize = zip64.u64();
    end.CentralOffset = zip64.u64();
    return true;
}

}  // namespace ziplib
