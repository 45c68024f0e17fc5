// TSortedZip: the order of an archive's entries by sort mode.
#include "ziplib/azZipObj.h"

#include "ziplib/AzLib.h"

namespace ziplib {
namespace {

// round(compressed x 100 / uncompressed), at most 100.
int RateOf(const TZipHeaderInfo& entry) {
    // Both sizes go to CompressionRate as signed 64-bit values, after any Zip64 widening done by
    // the size accessors.
    return CompressionRate(static_cast<int64_t>(entry.CompressedSize()), static_cast<int64_t>(entry.UncompressedSize()));
}

template <typename T>
int LaterOrLarger(T first, T second) {
    // The result is positive when second is greater, so larger sizes and later dates sort first;
    // equal values give -1, never 0.
    return second > first ? 1 : -1;
}

}  // namespace

int TSortedZip::Compare(const TPersistent* key1, const TPersistent* key2) const {
    const auto& first = *static_cast<const TZipHeaderInfo*>(key1);
    const auto& second = *static_cast<const TZipHeaderInfo*>(key2);
    switch (sortMode_) {
        // The result of CompareTextAscii is returned as it is, so entries with equal names never
        // reach the disk and offset order below.
        case TZipSortMode::ByName: return CompareTextAscii(first.FullName(), second.FullName());
        case TZipSortMode::ByFileName: return CompareTextAscii(first.FileName(), second.FileName());
        case TZipSortMode::ByDirectoryName: return CompareTextAscii(first.Directory(), second.Directory());
        case TZipSortMode::ByDate: return LaterOrLarger(first.DateTime, second.DateTime);
        case TZipSortMode::ByCompressedSize: return LaterOrLarger(first.CompressedSize(), second.CompressedSize());
        case TZipSortMode::ByUnCompressedSize:
            return LaterOrLarger(first.UncompressedSize(), second.UncompressedSize());
        // Higher rates come first: with rates 40 for first and 70 for second, 70 - 40 = 30 puts
        // first after second; equal rates give 0.
        case TZipSortMode::ByRate: return RateOf(second) - RateOf(first);
        case TZipSortMode::ByNone: break;
    }
    // ByNone, and any value the switch does not list, orders entries by their starting disk and
    // then by their local header offset. Equal keys give 0 only when both values match.
    if (first.DiskNumberStart() != second.DiskNumberStart()) {
        return first.DiskNumberStart() < second.DiskNumberStart() ? -1 : 1;
    }
    if (first.RelativeOffset() == second.RelativeOffset()) return 0;
    return first.RelativeOffset() < second.RelativeOffset() ? -1 : 1;
}

}  // namespace ziplib

