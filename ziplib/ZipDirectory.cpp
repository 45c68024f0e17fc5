/*
 * Fills a sorted zip directory, either from the central directory or by scanning the file for a
 * local header and walking from one header to the next. Each entry is allocated and read, then
 * handed to the directory. It is released only once Add succeeds, so an entry that Add refuses is
 * freed here. The optional EachEntry callback runs once per entry or scan block.
 */
#include "ziplib/ZipDirectory.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace ziplib {
namespace {

constexpr size_t kScanBlock = 10240;

void EachEntry(const TDirectoryReading& reading) {
    if (reading.EachEntry) reading.EachEntry();
}

}  // namespace

bool ReadCentralEntries(TStream*& stream, uint64_t total, const TDirectoryReading& reading, TSortedZip& directory) {
    TZipHeaderInfo* previous = nullptr;
    for (uint64_t i = 0; i < total; ++i) {
        EachEntry(reading);
        auto entry = std::make_unique<TZipHeaderInfo>(reading.OEMConvert);
        bool read = entry->ReadCentralFromStream(stream, reading.NextDisk);
        // The stream goes back by that extra length, which is then zeroed, and the read is tried
        // once more.
        if (!read && previous && previous->CentralExtraLength > 0) {
            // The previous entry's extra field length was wrong.
            stream->Seek(-static_cast<int64_t>(previous->CentralExtraLength), soCurrent);
            previous->CentralExtraLength = 0;
            read = entry->ReadCentralFromStream(stream, reading.NextDisk);
        }
        if (!read) return false;
        try {
            directory.Add(entry.get());
        } catch (const EListError&) {
            return false;
        }
        previous = entry.release();
        if (reading.ReadComments && previous->HasComment()) {
            stream->Seek(previous->CentralExtraLength, soCurrent);
            std::string comment(previous->FileCommentLength, '\0');
            // A comment cut short by the end of the stream keeps only the bytes actually read.
            comment.resize(stream->Read(comment.data(), comment.size()));
            previous->FileComment = std::move(comment);
        } else {
            stream->Seek(previous->CentralExtraLength + previous->FileCommentLength, soCurrent);
        }
    }
    return true;
}

std::optional<int64_t> RebuildFromLocalEntries(TStream& stream, int64_t position, const TDirectoryReading& reading,
                                               TSortedZip& directory) {
    const uint32_t signature = kZipSignatures.Local;
    const uint8_t first[4] = {static_cast<uint8_t>(signature), static_cast<uint8_t>(signature >> 8),
                              static_cast<uint8_t>(signature >> 16), static_cast<uint8_t>(signature >> 24)};
    // The signature, then a version needed to extract below 10.0.
    std::array<uint8_t, kScanBlock + 5> block;
    std::optional<int64_t> start;
    while (!start) {
        EachEntry(reading);
        stream.Seek(position, soBeginning);
        const size_t got = stream.Read(block.data(), block.size());
        // Fewer than 6 bytes cannot hold a match, so the scan ends without a start.
        if (got < 6) return std::nullopt;
        for (size_t i = 0; i + 6 <= got; ++i) {
            if (std::memcmp(&block[i], first, 4) == 0 && block[i + 5] < 10) {
                start = position + static_cast<int64_t>(i);
                break;
            }
        }
        // Advancing by got - 5 overlaps the next block by 5 bytes, so a header split across blocks
        // is still found; after reading 10245 bytes the scan moves on by 10240.
        position += static_cast<int64_t>(got - 5);
    }

    stream.Seek(*start, soBeginning);
    for (;;) {
        auto entry = std::make_unique<TZipHeaderInfo>(reading.OEMConvert);
        if (!entry->ReadLocalFromStream(stream)) break;
        // Skips the extra field, the data (its size capped so the sum cannot overflow) and 16 more
        // bytes when the entry has a data descriptor.
        const int64_t skip = static_cast<int64_t>(entry->LocalExtraLength) +
                             static_cast<int64_t>(std::min<uint64_t>(entry->CompressedSize(), INT64_MAX / 2)) +
                             (entry->HasDescriptor() ? 16 : 0);
        try {
            directory.Add(entry.get());
        } catch (const EListError&) {
            break;
        }
        entry.release();
        stream.Seek(skip, soCurrent);
    }
    // Returns where the walk stopped.
    return stream.Position();
}

}  // namespace ziplib
