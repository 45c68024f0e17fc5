#include "crashreport/debuginfo/EDebug.h"

#include "crashreport/machinecode/ECoreMemory.h"
#include "crashreport/machinecode/EPEImage.h"
#include "framework/File.h"
#include "framework/FileSystem.h"
#include "framework/Win32Error.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <optional>

namespace crashreport {
namespace {

// Larger debug files are taken for damaged rather than read into memory.
constexpr uint64_t kMaxDebugFileSize = 512u << 20;

// The module's file name with `extension` in place of its own.
std::wstring SiblingFile(HMODULE module, const wchar_t* extension) {
    std::wstring path = framework::ModuleFileName(module);
    const size_t dot = path.find_last_of(L'.');
    const size_t folder = path.find_last_of(L"\\/");
    if (dot != std::wstring::npos && (folder == std::wstring::npos || dot > folder)) path.erase(dot);
    return path + extension;
}

// `size` bytes from `offset` of a file (to its end at most); nothing when the
// file is missing or unreadable.
std::optional<std::vector<std::byte>> ReadFileBytes(const std::wstring& path, uint64_t offset = 0,
                                                    uint64_t size = UINT64_MAX) {
    try {
        framework::File file = framework::File::OpenRead(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
        const uint64_t fileSize = file.Size();
        if (offset > fileSize) return std::nullopt;
        size = std::min(size, fileSize - offset);
        if (size > kMaxDebugFileSize) return std::nullopt;
        std::vector<std::byte> data(static_cast<size_t>(size));
        file.Seek(static_cast<int64_t>(offset));
        file.ReadExact(data.data(), data.size());
        return data;
    } catch (const framework::Win32Error&) {
        // A missing or unreadable file is no debug information: the next
        // kind is tried.
        return std::nullopt;
    }
}

std::vector<std::byte> Copy(const void* memory, size_t size) {
    const auto* bytes = static_cast<const std::byte*>(memory);
    return {bytes, bytes + size};
}

// TD32 data in the image: a debug directory entry whose data, loaded or in
// the module's file, starts with the TD32 signature.
std::optional<std::vector<std::byte>> ImageTD32Data(HMODULE module) {
    const std::span<const uint8_t> directory = ImageDirectory(module, IMAGE_DIRECTORY_ENTRY_DEBUG);
    const size_t count = directory.size() / sizeof(IMAGE_DEBUG_DIRECTORY);
    for (size_t i = 0; i < count; ++i) {
        IMAGE_DEBUG_DIRECTORY entry;
        std::memcpy(&entry, directory.data() + i * sizeof entry, sizeof entry);
        const auto* loaded = reinterpret_cast<const uint8_t*>(module) + entry.AddressOfRawData;
        if (entry.AddressOfRawData != 0 && IsValidBlockAddr(loaded, entry.SizeOfData)) {
            std::vector<std::byte> data = Copy(loaded, entry.SizeOfData);
            if (TRVTD32InfoParser::IsTD32Signature(data)) return data;
        }
        if (entry.PointerToRawData != 0) {
            auto data = ReadFileBytes(framework::ModuleFileName(module), entry.PointerToRawData, entry.SizeOfData);
            if (data && TRVTD32InfoParser::IsTD32Signature(*data)) return data;
        }
    }
    return std::nullopt;
}

std::optional<std::vector<std::byte>> ResourceData(HMODULE module, const wchar_t* name) {
    HRSRC resource = FindResourceW(module, name, RT_RCDATA);
    if (!resource) return std::nullopt;
    const DWORD size = SizeofResource(module, resource);
    HGLOBAL loaded = LoadResource(module, resource);
    const void* memory = loaded ? LockResource(loaded) : nullptr;
    if (!memory || !IsValidBlockAddr(memory, size)) return std::nullopt;
    return Copy(memory, size);
}

}  // namespace

bool TRVDebugInfoMap::Load() {
    const auto bytes = ReadFileBytes(SiblingFile(Module(), L".map"));
    if (!bytes) return false;
    scanner_ = std::make_unique<TRVMapScanner>(std::string(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    if (!scanner_->IsValid()) scanner_.reset();
    return IsValid();
}

bool TRVDebugInfoMap::GetLocation(uintptr_t address, TRVLocationInfo& info) const {
    return scanner_ && Locate(*scanner_, address, info);
}

TRVPeTD32Image::TRVPeTD32Image(HMODULE module) {
    auto data = ImageTD32Data(module);
    if (!data) data = ReadFileBytes(SiblingFile(module, L".tds"));
    if (!data || !TRVTD32InfoParser::IsTD32Signature(*data)) return;
    try {
        scanner_ = std::make_unique<TRVTD32InfoScanner>(*data);
    } catch (const ETD32AssertionFailure&) {
        // Damaged TD32 data counts as none: the next kind is tried.
    } catch (const std::bad_alloc&) {
        // So does data too large for the memory left: a crash report without
        // line numbers is better than none.
    }
}

bool TRVDebugInfoTD32::Load() {
    image_ = std::make_unique<TRVPeTD32Image>(Module());
    return IsValid();
}

bool TRVDebugInfoTD32::GetLocation(uintptr_t address, TRVLocationInfo& info) const {
    return IsValid() && Locate(image_->Scanner(), address, info);
}

bool TRVDebugInfoJedy::Load() {
    auto data = ResourceData(Module(), L"JCLDEBUG");
    if (!data) {
        const std::span<const uint8_t> section = ImageSection(Module(), "JCLDEBUG");
        if (!section.empty()) data = Copy(section.data(), section.size());
    }
    if (!data) data = ReadFileBytes(SiblingFile(Module(), L".jdbg"));
    if (!data) return false;
    scanner_ = std::make_unique<TRVBinDebugScanner>(std::move(*data));
    return IsValid();
}

bool TRVDebugInfoJedy::GetLocation(uintptr_t address, TRVLocationInfo& info) const {
    return IsValid() && Locate(*scanner_, address, info);
}

namespace {

template <typename Source>
bool TrySource(HMODULE module, std::unique_ptr<TRVDebugInfoSource>& source) {
    try {
        auto candidate = std::make_unique<Source>(module);
        if (!candidate->Load()) return false;
        source = std::move(candidate);
        return true;
    } catch (const std::bad_alloc&) {
        // Debug data too large for the memory left counts as none: the
        // next kind is tried, and a report without lines beats none.
        return false;
    }
}

}  // namespace

void CreateDebugInfoSource(HMODULE module, std::unique_ptr<TRVDebugInfoSource>& source) {
    if (source || TrySource<TRVDebugInfoMap>(module, source) || TrySource<TRVDebugInfoTD32>(module, source)) return;
    TrySource<TRVDebugInfoJedy>(module, source);
}

}  // namespace crashreport
