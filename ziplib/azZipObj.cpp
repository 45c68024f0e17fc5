/*
 * Parses one archive entry's central or local header into TZipHeaderInfo. Each reader reads the
 * fixed-size header into a ByteReader, checks the signature, clears the record and fills the
 * fields both headers share. It then decodes the stored name and splits it into directory and file
 * name. Finally it scans the extra field for Zip64 values and leaves the stream at the start of
 * that field. The private 32- and 16-bit fields hold what the header stores, and the public size,
 * offset and disk accessors combine them with the optional Zip64 record through WideValue and
 * SetWideValue.
 */
#include "ziplib/azZipObj.h"

#include "framework/ByteReader.h"
#include "framework/CodePage.h"
#include "ziplib/AzLib.h"
#include "ziplib/Zip64Fields.h"

#include <array>
#include <vector>

namespace ziplib {
namespace {

std::span<const std::byte> AsSpan(const std::string& bytes) { return framework::AsBytes(bytes); }

// Stored names: "/" separators become "\"; names flagged as UTF-8 become
// code page 936 text like every other name. Names without the flag are OEM
// text, and OEM and ANSI are both code page 936 on the systems the product
// targets, so their bytes stay as they are whatever OEMConvert says.
std::string DecodeStoredName(std::string raw, uint16_t flags) {
    // UTF-8 names are converted before the separator swap.
    if (flags & kFlagUtf8Names) raw = framework::Utf8ToCp936(raw);
    SlashToBackslash(raw);
    return raw;
}

// Reads `count` bytes, continuing on the next part of a split archive when
// the stream ends first; the bytes read.
size_t ReadSpanning(TStream*& stream, void* buffer, size_t count, const TNextDiskCallback& nextDisk) {
    auto* out = static_cast<char*>(buffer);
    size_t got = stream->Read(out, count);
    // The reader switches to the next part at most once, and only when a callback is given. If
    // that part also runs short, or the callback returns null, the count read so far is returned.
    if (got < count && nextDisk) {
        if (TStream* next = nextDisk()) {
            // The caller's pointer is replaced, so its later reads continue on the new part.
            stream = next;
            got += stream->Read(out + got, count - got);
        }
    }
    return got;
}

}  // namespace

TZipHeaderInfo::TZipHeaderInfo() = default;

TZipHeaderInfo::TZipHeaderInfo(TOEMConvert oemConvert) : OEMConvert(oemConvert) {}

void TZipHeaderInfo::Clear() {
    // Only OEMConvert survives a Clear. Names, Zip64 data, positions and Selected all return to
    // their defaults.
    const TOEMConvert oemConvert = OEMConvert;
    *this = TZipHeaderInfo(oemConvert);
}

void TZipHeaderInfo::Assign(const TZipHeaderInfo& source) { *this = source; }

uint64_t TZipHeaderInfo::CompressedSize() const {
    return WideValue(compressedSize_, Zip64, &TZip64Extra::CompressedSize);
}

uint64_t TZipHeaderInfo::UncompressedSize() const {
    return WideValue(uncompressedSize_, Zip64, &TZip64Extra::UncompressedSize);
}

uint64_t TZipHeaderInfo::RelativeOffset() const {
    return WideValue(relativeOffset_, Zip64, &TZip64Extra::RelativeOffset);
}

uint32_t TZipHeaderInfo::DiskNumberStart() const {
    return WideValue(diskNumberStart_, Zip64, &TZip64Extra::DiskNumberStart);
}

void TZipHeaderInfo::SetCompressedSize(uint64_t value) {
    SetWideValue(compressedSize_, Zip64, &TZip64Extra::CompressedSize, value);
}

void TZipHeaderInfo::SetUncompressedSize(uint64_t value) {
    SetWideValue(uncompressedSize_, Zip64, &TZip64Extra::UncompressedSize, value);
}

void TZipHeaderInfo::SetRelativeOffset(uint64_t value) {
    SetWideValue(relativeOffset_, Zip64, &TZip64Extra::RelativeOffset, value);
}

void TZipHeaderInfo::SetDiskNumberStart(uint32_t value) {
    SetWideValue(diskNumberStart_, Zip64, &TZip64Extra::DiskNumberStart, value);
}

void TZipHeaderInfo::SetFileName(const std::string& name) {
    fileName_ = name;
    // This is the byte length of directory and file name together, for example "docs\" (5) +
    // "a.txt" (5) = 10. The cast keeps only the low 16 bits.
    FileNameLength = static_cast<uint16_t>(directory_.size() + fileName_.size());
}

void TZipHeaderInfo::SetDirectory(const std::string& directory) {
    directory_ = directory;
    // The backslash lets FullName join the two parts as they are: "docs" becomes "docs\".
    if (!directory_.empty() && !EndsWithBackslash(directory_)) directory_ += '\\';
    FileNameLength = static_cast<uint16_t>(directory_.size() + fileName_.size());
}

void TZipHeaderInfo::SetFullName(std::string name) {
    // Splitting at the last backslash turns "a\b\c.txt" into directory "a\b\" and file "c.txt". A
    // name ending in "\" gives an empty file name, which is a folder entry.
    const size_t slash = FindLastBackslash(name);
    if (slash == std::string::npos) {
        directory_.clear();
        SetFileName(name);
    } else {
        // The directory is set before SetFileName, so the length that SetFileName computes
        // includes both parts.
        directory_ = name.substr(0, slash + 1);
        SetFileName(name.substr(slash + 1));
    }
}

void TZipHeaderInfo::ReadZip64(std::span<const std::byte> extra, bool fromCentral) {
    framework::ByteReader fields(extra);
    // Each block is a 2-byte tag, a 2-byte size and size bytes of data. A block whose data runs
    // past the end makes ok() false and stops the scan.
    while (fields.remaining() >= 4) {
        const uint16_t tag = fields.u16();
        const uint16_t size = fields.u16();
        const std::span<const std::byte> data = fields.bytes(size);
        if (!fields.ok()) return;
        if (tag != 1) continue;
        // Only the values whose fixed field holds its marker are present,
        // in this order.
        framework::ByteReader values(data);
        TZip64Extra& zip64 = Zip64 ? *Zip64 : Zip64.emplace();
        zip64.Size = size;
        Zip64ExtraSize = static_cast<uint16_t>(size + 4);
        // Values are taken in the order uncompressed, compressed, offset, disk. If only the
        // compressed size holds the marker, the first 8 bytes of data become CompressedSize.
        if (uncompressedSize_ == kZip64Marker32) zip64.UncompressedSize = values.u64();
        if (compressedSize_ == kZip64Marker32) zip64.CompressedSize = values.u64();
        // Local headers carry no offset or disk fields, so these are read only from the central
        // copy.
        if (fromCentral && relativeOffset_ == kZip64Marker32) zip64.RelativeOffset = values.u64();
        if (fromCentral && diskNumberStart_ == kZip64Marker16) zip64.DiskNumberStart = values.u32();
        // Only the first tag-1 block is used.
        return;
    }
}

void TZipHeaderInfo::ReadSharedFields(framework::ByteReader& header) {
    VersionNeeded = header.u16();
    Flags = header.u16();
    CompressionMethod = header.u16();
    DateTime = CheckDosDateTime(header.u32());
    CRC32 = header.u32();
    compressedSize_ = header.u32();
    uncompressedSize_ = header.u32();
}

void TZipHeaderInfo::ReadExtraField(TStream& stream, uint16_t length, bool fromCentral) {
    if (length == 0) return;
    // A short read shrinks the buffer, so only the bytes present are scanned. The seek back keeps
    // the stream at the start of the extra field.
    const int64_t start = stream.Position();
    std::string extra(length, '\0');
    extra.resize(stream.Read(extra.data(), extra.size()));
    ReadZip64(AsSpan(extra), fromCentral);
    stream.Seek(start, soBeginning);
}

bool TZipHeaderInfo::ReadCentralFromStream(TStream*& stream, const TNextDiskCallback& nextDisk) {
    TStream* const first = stream;
    const int64_t start = stream->Position();
    auto fail = [&] {
        // The position is restored only while the reader is still on the first part. After a
        // switch to a later part, the stream is left where the failure happened.
        if (stream == first) stream->Seek(start, soBeginning);
        return false;
    };
    std::array<std::byte, kCentralHeaderSize> raw;
    if (ReadSpanning(stream, raw.data(), raw.size(), nextDisk) != raw.size()) return fail();
    framework::ByteReader header(raw);
    if (header.u32() != kZipSignatures.Central) return fail();
    // Clearing after the signature check means a header that is not a central header leaves this
    // record's fields untouched.
    Clear();
    VersionMadeBy = header.u16();
    ReadSharedFields(header);
    const uint16_t nameLength = header.u16();
    CentralExtraLength = header.u16();
    FileCommentLength = header.u16();
    diskNumberStart_ = header.u16();
    InternalAttributes = header.u16();
    ExternalAttributes = header.u32();
    relativeOffset_ = header.u32();

    std::string name(nameLength, '\0');
    if (ReadSpanning(stream, name.data(), name.size(), nextDisk) != name.size()) return fail();
    // SetFullName sets FileNameLength from the decoded text, which can differ in size. For
    // example, a two-character Chinese name is 6 bytes in UTF-8 but 4 bytes in code page 936.
    SetFullName(DecodeStoredName(std::move(name), Flags));
    // The stored length locates the extra field and comment that follow.
    FileNameLength = nameLength;
    CentralHeaderPosition = start;
    CentralExtraPosition = stream->Position();
    // The extra field is read from the current part without spanning.
    ReadExtraField(*stream, CentralExtraLength, true);
    return true;
}

bool TZipHeaderInfo::ReadLocalFromStream(TStream& stream) {
    const int64_t start = stream.Position();
    auto fail = [&] {
        stream.Seek(start, soBeginning);
        return false;
    };
    std::array<std::byte, kLocalHeaderSize> raw;
    if (stream.Read(raw.data(), raw.size()) != raw.size()) return fail();
    framework::ByteReader header(raw);
    if (header.u32() != kZipSignatures.Local) return fail();
    Clear();
    // A local header has no version-made-by or attribute fields, so these are set to 0 instead of
    // keeping their defaults.
    VersionMadeBy = 0;
    ReadSharedFields(header);
    const uint16_t nameLength = header.u16();
    LocalExtraLength = header.u16();
    InternalAttributes = 0;
    ExternalAttributes = 0;
    // The entry's offset is where its local header starts, so a value too large for 32 bits is
    // kept through SetWideValue.
    SetRelativeOffset(static_cast<uint64_t>(start));

    std::string name(nameLength, '\0');
    if (stream.Read(name.data(), name.size()) != name.size()) return fail();
    SetFullName(DecodeStoredName(std::move(name), Flags));
    FileNameLength = nameLength;
    ReadExtraField(stream, LocalExtraLength, false);
    return true;
}

}  // namespace ziplib
