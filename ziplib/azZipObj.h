#pragma once

#include "framework/ByteReader.h"
#include "ziplib/azCntn.h"
#include "ziplib/Stream.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

// The classic PKZIP records in memory (one entry's central and local header,
// the end of the central directory with its Zip64 forms) and the sorted
// directory of an archive. All multi-byte fields are little-endian.
namespace ziplib {

// The signatures of the records, fixed by the format.
struct TZipSignatures {
    uint32_t Local = 0x04034B50;
    uint32_t Central = 0x02014B50;
    uint32_t EndCentral = 0x06054B50;
    uint32_t Zip64EndCentral = 0x06064B50;
    uint32_t Zip64Locator = 0x07064B50;
};
inline constexpr TZipSignatures kZipSignatures{};

inline constexpr uint32_t kZip64Marker32 = 0xFFFFFFFF;
inline constexpr uint16_t kZip64Marker16 = 0xFFFF;
inline constexpr size_t kLocalHeaderSize = 30;
inline constexpr size_t kCentralHeaderSize = 46;
inline constexpr size_t kEndCentralSize = 22;

// General-purpose flag bits.
inline constexpr uint16_t kFlagEncrypted = 0x0001;
inline constexpr uint16_t kFlagDescriptor = 0x0008;
inline constexpr uint16_t kFlagUtf8Names = 0x0800;

// The Zip64 extended information (extra field tag 1).
struct TZip64Extra {
    uint16_t Tag = 1;
    uint16_t Size = 0;
    uint64_t UncompressedSize = 0;
    uint64_t CompressedSize = 0;
    uint64_t RelativeOffset = 0;
    uint32_t DiskNumberStart = 0;
};

// How stored names are converted from the OEM code page.
enum class TOEMConvert : uint8_t { oemAlways, oemNever, oemFlexible };

// Opens the next part of a split archive and returns its stream, positioned
// at its start.
using TNextDiskCallback = std::function<TStream*()>;

// One entry of an archive: its central header and local header as one record.
class TZipHeaderInfo : public TPersistent {
public:
    TZipHeaderInfo();
    explicit TZipHeaderInfo(TOEMConvert oemConvert);

    std::string ClassName() const override { return "TZipHeaderInfo"; }
    void Clear();
    void Assign(const TZipHeaderInfo& source);

    uint16_t VersionMadeBy = 45;
    uint16_t VersionNeeded = 20;
    uint16_t Flags = 0;
    uint16_t CompressionMethod = 8;
    // Always valid (CheckDosDateTime) once read.
    uint32_t DateTime = 0;
    uint32_t CRC32 = 0xFFFFFFFF;
    // As stored in the archive once read; the name setters recompute it.
    uint16_t FileNameLength = 0;
    uint16_t CentralExtraLength = 0;
    uint16_t LocalExtraLength = 0;
    uint16_t FileCommentLength = 0;
    uint16_t InternalAttributes = 1;
    uint32_t ExternalAttributes = 0x20;
    int64_t CentralHeaderPosition = 0;
    int64_t CentralExtraPosition = 0;
    // Size of the Zip64 extra block with its 4 header bytes.
    uint16_t Zip64ExtraSize = 0;
    std::optional<TZip64Extra> Zip64;
    // Loaded on first need; FileCommentLength says whether there is one.
    std::optional<std::string> FileComment;
    // Marked for extraction by the unzip component.
    bool Selected = false;
    TOEMConvert OEMConvert = TOEMConvert::oemNever;

    uint64_t CompressedSize() const;
    uint64_t UncompressedSize() const;
    uint64_t RelativeOffset() const;
    uint32_t DiskNumberStart() const;
    void SetCompressedSize(uint64_t value);
    void SetUncompressedSize(uint64_t value);
    void SetRelativeOffset(uint64_t value);
    void SetDiskNumberStart(uint32_t value);

    // The file name without its folder; empty for a folder entry.
    const std::string& FileName() const { return fileName_; }
    // The folder part, ending in "\" unless empty.
    const std::string& Directory() const { return directory_; }
    std::string FullName() const { return directory_ + fileName_; }
    void SetFileName(const std::string& name);
    void SetDirectory(const std::string& directory);

    bool Encrypted() const { return (Flags & kFlagEncrypted) != 0; }
    bool HasDescriptor() const { return (Flags & kFlagDescriptor) != 0; }
    bool HasComment() const { return FileCommentLength > 0; }

    // Reads the central header at the stream's position and leaves the
    // stream at the start of its extra field. False (and the stream back
    // where it was) when no central header stands there.
    bool ReadCentralFromStream(TStream*& stream, const TNextDiskCallback& nextDisk);
    // Reads the local header at the stream's position and leaves the stream
    // at the start of its extra field; false (stream restored) otherwise.
    bool ReadLocalFromStream(TStream& stream);

private:
    void SetFullName(std::string name);
    // The fields from the version needed to the uncompressed size, which
    // both headers hold in this order.
    void ReadSharedFields(framework::ByteReader& header);
    // Walks the extra field at the stream's position, then returns there.
    void ReadExtraField(TStream& stream, uint16_t length, bool fromCentral);
    void ReadZip64(std::span<const std::byte> extra, bool fromCentral);

    uint32_t compressedSize_ = 0;
    uint32_t uncompressedSize_ = 0;
    uint32_t relativeOffset_ = 0;
    uint16_t diskNumberStart_ = 0;
    std::string fileName_;
    std::string directory_;
};

struct TZip64EndCentral {
    uint32_t Signature = 0x06064B50;
    uint64_t RecordSize = 44;
    uint16_t VersionMadeBy = 45;
    uint16_t VersionNeeded = 45;
    uint32_t ThisDisk = 0;
    uint32_t CentralDisk = 0;
    uint64_t EntriesThisDisk = 0;
    uint64_t TotalEntries = 0;
    uint64_t CentralSize = 0;
    uint64_t CentralOffset = 0;
};

struct TZip64Locator {
    uint32_t Signature = 0x07064B50;
    uint32_t EndCentralDisk = 0;
    uint64_t EndCentralOffset = 0;
    uint32_t TotalDisks = 1;
};

// The end-of-central-directory record.
class TEndCentral : public TPersistent {
public:
    std::string ClassName() const override { return "TEndCentral"; }
    void Clear() { *this = TEndCentral(); }

    uint32_t Signature = 0x06054B50;
    uint16_t EntriesThisDisk = 0;
    uint32_t CentralSize = 0;
    uint16_t CommentLength = 0;
    // Loaded on first need; CommentLength says whether there is one.
    std::optional<std::string> ZipComment;
    // Where the zip comment starts in the archive file.
    int64_t ZipCommentPosition = 0;
    std::optional<TZip64EndCentral> Zip64EndCentral;
    std::optional<TZip64Locator> Zip64Locator;

    uint32_t ThisDisk() const;
    uint32_t CentralDisk() const;
    uint64_t TotalEntries() const;
    uint64_t CentralOffset() const;
    void SetTotalEntries(uint64_t value);
    void SetCentralOffset(uint64_t value);

    bool HasComment() const { return CommentLength > 0; }

    // Finds and reads the record at the end of the stream; false when the
    // stream holds none (an empty file included).
    bool ReadFromStream(TStream& stream);

private:
    uint16_t thisDisk_ = 0;
    uint16_t centralDisk_ = 0;
    uint16_t totalEntries_ = 0;
    uint32_t centralOffset_ = 0;
};

enum class TZipSortMode : uint8_t {
    ByName,
    ByFileName,
    ByDirectoryName,
    ByDate,
    ByCompressedSize,
    ByUnCompressedSize,
    ByRate,
    ByNone
};

// The entries of an archive, ordered by a sort mode (ByNone: archive order).
class TSortedZip : public TSortedObjectList {
public:
    explicit TSortedZip(TZipSortMode sortMode = TZipSortMode::ByNone) : sortMode_(sortMode) {}

    std::string ClassName() const override { return "TSortedZip"; }

    TZipHeaderInfo* Entry(int index) const { return static_cast<TZipHeaderInfo*>(Items(index)); }
    TZipSortMode SortMode() const { return sortMode_; }

protected:
    int Compare(const TPersistent* key1, const TPersistent* key2) const override;

private:
    TZipSortMode sortMode_;
};

}  // namespace ziplib
