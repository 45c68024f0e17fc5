// An archive's directory as the unzip component reads it: the end record,
// the central directory it places (or a rebuild from the local headers),
// and each entry's local header. Checked against minizip's listing: where
// both read the central directory and find the same number of entries,
// each entry's sizes, CRC, method and name agree.
#include "fuzz/MemoryStream.h"
#include "ziplib/ZipDirectory.h"

#include <unzip.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Listed {
    uint64_t position;  // of the central header, as minizip places it
    uint64_t compressedSize, uncompressedSize;
    uint32_t crc;
    uint16_t method, flags;
    std::string name;
};

// minizip over the same bytes, through its file functions.
struct MinizipFile {
    const uint8_t* data;
    size_t size;
    uint64_t position = 0;
};

voidpf Open(voidpf opaque, const void*, int) { return opaque; }
uLong Read(voidpf, voidpf stream, void* buffer, uLong count) {
    auto* file = static_cast<MinizipFile*>(stream);
    if (file->position >= file->size) return 0;
    const uLong got = static_cast<uLong>(std::min<uint64_t>(count, file->size - file->position));
    std::memcpy(buffer, file->data + file->position, got);
    file->position += got;
    return got;
}
uLong Write(voidpf, voidpf, const void*, uLong) { return 0; }
ZPOS64_T Tell(voidpf, voidpf stream) { return static_cast<MinizipFile*>(stream)->position; }
long Seek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
    auto* file = static_cast<MinizipFile*>(stream);
    const uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                          : origin == ZLIB_FILEFUNC_SEEK_CUR ? file->position
                                                             : file->size;
    file->position = base + offset;
    return 0;
}
int Close(voidpf, voidpf) { return 0; }
int Error(voidpf, voidpf) { return 0; }

std::optional<std::vector<Listed>> MinizipListing(const uint8_t* data, size_t size) {
    MinizipFile file{data, size};
    zlib_filefunc64_def functions{Open, Read, Write, Tell, Seek, Close, Error, &file};
    unzFile zip = unzOpen2_64("", &functions);
    if (!zip) return std::nullopt;
    std::vector<Listed> entries;
    int code = unzGoToFirstFile(zip);
    while (code == UNZ_OK) {
        unz_file_info64 info;
        char name[65536 + 1];
        if (unzGetCurrentFileInfo64(zip, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
        entries.push_back({unzGetOffset64(zip), info.compressed_size, info.uncompressed_size,
                           static_cast<uint32_t>(info.crc), static_cast<uint16_t>(info.compression_method),
                           static_cast<uint16_t>(info.flag), std::string(name, info.size_filename)});
        code = unzGoToNextFile(zip);
    }
    unzClose(zip);
    if (code != UNZ_END_OF_LIST_OF_FILE) return std::nullopt;
    return entries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace ziplib;
    fuzzing::MemoryStream archive(data, size);
    TStream* stream = &archive;
    TEndCentral endCentral;
    TSortedZip directory;
    directory.Duplicates = dupError;
    TDirectoryReading reading;
    bool fromCentral = false;
    try {
        const bool found = endCentral.ReadFromStream(archive) && endCentral.CentralDisk() <= endCentral.ThisDisk();
        if (found && endCentral.ThisDisk() > 0) {
            // A part of a split archive whose other parts are missing.
            reading.ReadComments = true;
            reading.NextDisk = []() -> TStream* { return nullptr; };
        }
        if (found) {
            archive.Seek(static_cast<int64_t>(endCentral.CentralOffset()), soBeginning);
            fromCentral = ReadCentralEntries(stream, endCentral.TotalEntries(), reading, directory);
        }
        if (!fromCentral && (!found || endCentral.ThisDisk() == 0)) {
            directory.Clear();
            RebuildFromLocalEntries(archive, 0, reading, directory);
        }
    } catch (const EStreamError&) {
        // A seek before the start: the file stream refuses it the same way.
        return 0;
    }
    // Extraction reads each entry's local header where the directory says.
    for (int i = 0; i < directory.Count(); ++i) {
        TZipHeaderInfo local;
        const uint64_t offset = directory.Entry(i)->RelativeOffset();
        if (offset > INT64_MAX) continue;
        archive.Seek(static_cast<int64_t>(offset), soBeginning);
        local.ReadLocalFromStream(archive);
    }

    if (!fromCentral || endCentral.ThisDisk() > 0) return 0;
    // minizip takes the last end record signature of the file, and places
    // the directory by where that record stands (so that bytes put before
    // an archive are passed over), we by the stored offset. So minizip is
    // shown the archive up to the end of our end record, with no other
    // signature after its start, and only a directory that ends where that
    // record starts is compared.
    const auto recordStart = static_cast<uint64_t>(endCentral.ZipCommentPosition) - kEndCentralSize;
    const uint64_t recordEnd = static_cast<uint64_t>(endCentral.ZipCommentPosition) + endCentral.CommentLength;
    if (endCentral.Zip64EndCentral || recordEnd > size ||
        endCentral.CentralOffset() + endCentral.CentralSize != recordStart) {
        return 0;
    }
    const std::string_view afterSignature(reinterpret_cast<const char*>(data) + recordStart + 4,
                                          recordEnd - recordStart - 4);
    if (afterSignature.find("PK\x05\x06") != std::string_view::npos) return 0;
    const std::optional<std::vector<Listed>> listed = MinizipListing(data, recordEnd);
    if (!listed || listed->size() != static_cast<size_t>(directory.Count())) return 0;
    // The directory keeps its entries in the order of their local headers;
    // minizip lists them in the central directory's order.
    std::vector<const TZipHeaderInfo*> ours;
    for (int i = 0; i < directory.Count(); ++i) ours.push_back(directory.Entry(i));
    std::sort(ours.begin(), ours.end(), [](const TZipHeaderInfo* a, const TZipHeaderInfo* b) {
        return a->CentralHeaderPosition < b->CentralHeaderPosition;
    });
    for (size_t i = 0; i < listed->size(); ++i) {
        const TZipHeaderInfo& entry = *ours[i];
        const Listed& theirs = (*listed)[i];
        // Another end record, or another place for the directory, than ours.
        if (theirs.position != static_cast<uint64_t>(entry.CentralHeaderPosition)) return 0;
        // Debian's minizip (1.1) leaves sizes that stand in a Zip64 record
        // at their markers: no reference for those entries.
        if (theirs.compressedSize == kZip64Marker32 || theirs.uncompressedSize == kZip64Marker32) continue;
        std::string name = theirs.name;
        if (!(theirs.flags & kFlagUtf8Names)) {
            for (char& c : name) c = c == '/' ? '\\' : c;
            if (entry.FullName() != name) __builtin_trap();
        }
        if (entry.CompressedSize() != theirs.compressedSize || entry.UncompressedSize() != theirs.uncompressedSize ||
            entry.CRC32 != theirs.crc || entry.CompressionMethod != theirs.method) {
            __builtin_trap();
        }
    }
    return 0;
}
