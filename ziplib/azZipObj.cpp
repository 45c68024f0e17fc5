#include "ziplib/azZipObj.h"

#include "framework/ByteReader.h"
#include "framework/CodePage.h"
#include "ziplib/AzLib.h"

#include <array>
#include <vector>

namespace ziplib {
namespace {

TZipSignatures g_signatures;

std::span<const std::byte> AsSpan(const std::string& bytes) { return framework::AsBytes(bytes); }

// Stored names: "/" separators become "\"; names flagged as UTF-8 become
// code page 936 text like every other name. Names without the flag are OEM
// text, and OEM and ANSI are both code page 936 on the systems the product
// targets, so their bytes stay as they are whatever OEMConvert says.
std::string DecodeStoredName(std::string raw, uint16_t flags) {
    if (flags & kFlagUtf8Names) raw = framework::Utf8ToCp936(raw);
    SlashToBackslash(raw);
    return raw;
}

// Reads `count` bytes, continuing on the next part of a split archive when
// the stream ends first; the bytes read.
size_t ReadSpanning(TStream*& stream, void* buffer, size_t count, const TNextDiskCallback& nextDisk) {
    auto* out = static_cast<char*>(buffer);
    size_t got = stream->Read(out, count);
    if (got < count && nextDisk) {
        if (TStream* next = nextDisk()) {
            stream = next;
            got += stream->Read(out + got, count - got);
        }
    }
    return got;
}

}  // namespace

const TZipSignatures& ZipSignatures() { return g_signatures; }

void SetZipSignatures(uint32_t central, uint32_t local, uint32_t endCentral) {
    const TZipSignatures standard;
    g_signatures.Central = central ? central : standard.Central;
    g_signatures.Local = local ? local : standard.Local;
    g_signatures.EndCentral = endCentral ? endCentral : standard.EndCentral;
}

TZipHeaderInfo::TZipHeaderInfo() = default;

TZipHeaderInfo::TZipHeaderInfo(TOEMConvert oemConvert) : OEMConvert(oemConvert) {}

void TZipHeaderInfo::Clear() {
    const TOEMConvert oemConvert = OEMConvert;
    *this = TZipHeaderInfo(oemConvert);
}

void TZipHeaderInfo::Assign(const TZipHeaderInfo& source) { *this = source; }

TZip64Extra& TZipHeaderInfo::EnsureZip64() {
    if (!Zip64) Zip64.emplace();
    return *Zip64;
}

uint64_t TZipHeaderInfo::CompressedSize() const {
    return compressedSize_ == kZip64Marker32 && Zip64 ? Zip64->CompressedSize : compressedSize_;
}

uint64_t TZipHeaderInfo::UncompressedSize() const {
    return uncompressedSize_ == kZip64Marker32 && Zip64 ? Zip64->UncompressedSize : uncompressedSize_;
}

uint64_t TZipHeaderInfo::RelativeOffset() const {
    return relativeOffset_ == kZip64Marker32 && Zip64 ? Zip64->RelativeOffset : relativeOffset_;
}

uint32_t TZipHeaderInfo::DiskNumberStart() const {
    return diskNumberStart_ == kZip64Marker16 && Zip64 ? Zip64->DiskNumberStart : diskNumberStart_;
}

void TZipHeaderInfo::SetCompressedSize(uint64_t value) {
    if (value < kZip64Marker32) {
        compressedSize_ = static_cast<uint32_t>(value);
    } else {
        EnsureZip64().CompressedSize = value;
        compressedSize_ = kZip64Marker32;
    }
}

void TZipHeaderInfo::SetUncompressedSize(uint64_t value) {
    if (value < kZip64Marker32) {
        uncompressedSize_ = static_cast<uint32_t>(value);
    } else {
        EnsureZip64().UncompressedSize = value;
        uncompressedSize_ = kZip64Marker32;
    }
}

void TZipHeaderInfo::SetRelativeOffset(uint64_t value) {
    if (value < kZip64Marker32) {
        relativeOffset_ = static_cast<uint32_t>(value);
    } else {
        EnsureZip64().RelativeOffset = value;
        relativeOffset_ = kZip64Marker32;
    }
}

void TZipHeaderInfo::SetDiskNumberStart(uint32_t value) {
    if (value < kZip64Marker16) {
        diskNumberStart_ = static_cast<uint16_t>(value);
    } else {
        EnsureZip64().DiskNumberStart = value;
        diskNumberStart_ = kZip64Marker16;
    }
}

void TZipHeaderInfo::SetFileName(const std::string& name) {
    fileName_ = name;
    FileNameLength = static_cast<uint16_t>(directory_.size() + fileName_.size());
}

void TZipHeaderInfo::SetDirectory(const std::string& directory) {
    directory_ = directory;
    if (!directory_.empty() && !EndsWithBackslash(directory_)) directory_ += '\\';
    FileNameLength = static_cast<uint16_t>(directory_.size() + fileName_.size());
}

void TZipHeaderInfo::SetFullName(std::string name) {
    const size_t slash = FindLastBackslash(name);
    if (slash == std::string::npos) {
        directory_.clear();
        SetFileName(name);
    } else {
        directory_ = name.substr(0, slash + 1);
        SetFileName(name.substr(slash + 1));
    }
}

void TZipHeaderInfo::ReadZip64(std::span<const std::byte> extra, bool fromCentral) {
    framework::ByteReader fields(extra);
    while (fields.remaining() >= 4) {
        const uint16_t tag = fields.u16();
        const uint16_t size = fields.u16();
        const std::span<const std::byte> data = fields.bytes(size);
        if (!fields.ok()) return;
        if (tag != 1) continue;
        // Only the values whose fixed field holds its marker are present,
        // in this order.
        framework::ByteReader values(data);
        TZip64Extra& zip64 = EnsureZip64();
        zip64.Size = size;
        Zip64ExtraSize = static_cast<uint16_t>(size + 4);
        if (uncompressedSize_ == kZip64Marker32) zip64.UncompressedSize = values.u64();
        if (compressedSize_ == kZip64Marker32) zip64.CompressedSize = values.u64();
        if (fromCentral && relativeOffset_ == kZip64Marker32) zip64.RelativeOffset = values.u64();
        if (fromCentral && diskNumberStart_ == kZip64Marker16) zip64.DiskNumberStart = values.u32();
        return;
    }
}

bool TZipHeaderInfo::ReadCentralFromStream(TStream*& stream, const TNextDiskCallback& nextDisk) {
    TStream* const first = stream;
    const int64_t start = stream->Position();
    auto fail = [&] {
        if (stream == first) stream->Seek(start, soBeginning);
        return false;
    };
    std::array<std::byte, kCentralHeaderSize> raw;
    if (ReadSpanning(stream, raw.data(), raw.size(), nextDisk) != raw.size()) return fail();
    framework::ByteReader header(raw);
    if (header.u32() != g_signatures.Central) return fail();
    Clear();
    VersionMadeBy = header.u16();
    VersionNeeded = header.u16();
    Flags = header.u16();
    CompressionMethod = header.u16();
    DateTime = CheckDosDateTime(header.u32());
    CRC32 = header.u32();
    compressedSize_ = header.u32();
    uncompressedSize_ = header.u32();
    const uint16_t nameLength = header.u16();
    CentralExtraLength = header.u16();
    FileCommentLength = header.u16();
    diskNumberStart_ = header.u16();
    InternalAttributes = header.u16();
    ExternalAttributes = header.u32();
    relativeOffset_ = header.u32();

    std::string name(nameLength, '\0');
    if (ReadSpanning(stream, name.data(), name.size(), nextDisk) != name.size()) return fail();
    SetFullName(DecodeStoredName(std::move(name), Flags));
    // The stored length locates the extra field and comment that follow.
    FileNameLength = nameLength;
    CentralHeaderPosition = start;
    if (CentralExtraLength > 0) {
        CentralExtraPosition = stream->Position();
        std::string extra(CentralExtraLength, '\0');
        extra.resize(stream->Read(extra.data(), extra.size()));
        ReadZip64(AsSpan(extra), true);
        stream->Seek(CentralExtraPosition, soBeginning);
    }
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
    if (header.u32() != g_signatures.Local) return fail();
    Clear();
    VersionMadeBy = 0;
    VersionNeeded = header.u16();
    Flags = header.u16();
    CompressionMethod = header.u16();
    DateTime = CheckDosDateTime(header.u32());
    CRC32 = header.u32();
    compressedSize_ = header.u32();
    uncompressedSize_ = header.u32();
    const uint16_t nameLength = header.u16();
    LocalExtraLength = header.u16();
    InternalAttributes = 0;
    ExternalAttributes = 0;
    relativeOffset_ = static_cast<uint32_t>(std::min<int64_t>(start, kZip64Marker32));
    if (start >= kZip64Marker32) EnsureZip64().RelativeOffset = static_cast<uint64_t>(start);

    std::string name(nameLength, '\0');
    if (stream.Read(name.data(), name.size()) != name.size()) return fail();
    SetFullName(DecodeStoredName(std::move(name), Flags));
    FileNameLength = nameLength;
    if (LocalExtraLength > 0) {
        const int64_t extraStart = stream.Position();
        std::string extra(LocalExtraLength, '\0');
        extra.resize(stream.Read(extra.data(), extra.size()));
        ReadZip64(AsSpan(extra), false);
        stream.Seek(extraStart, soBeginning);
    }
    return true;
}

}  // namespace ziplib
