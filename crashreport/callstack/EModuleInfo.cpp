#include "crashreport/callstack/EModuleInfo.h"

#include "crashreport/callstack/EModuleExports.h"
#include "crashreport/core/ECoreFiles.h"
#include "crashreport/core/ECoreOptionsStream.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/EOSInfo.h"
#include "crashreport/core/ESharedOptions.h"
#include "crashreport/machinecode/ECoreMemory.h"
#include "crashreport/machinecode/EPEImage.h"
#include "crashreport/manager/EFileVersion.h"
#include "framework/ByteReader.h"
#include "framework/CodePage.h"
#include "framework/File.h"
#include "framework/Win32Error.h"

namespace crashreport {
namespace {

// No appended block comes near this size; a larger length is damage.
constexpr uint32_t kMaxAppendedSize = 64u << 20;

// The appended block with the tail that locates it, read from the file;
// empty when the file ends in no RVDATA magic.
std::vector<std::byte> ReadAppendedBlock(const std::wstring& path) {
    try {
        framework::File file = framework::File::OpenRead(path, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
        const uint64_t size = file.Size();
        if (size < 8) return {};
        std::vector<std::byte> tail(8);
        file.Seek(static_cast<int64_t>(size - 8));
        file.ReadExact(tail.data(), tail.size());
        if (!HasAppendedRVDataMagic(tail)) return {};
        framework::ByteReader reader(tail);
        const uint32_t length = reader.u32();
        if (length > kMaxAppendedSize || length > size - 8) return {};
        std::vector<std::byte> block(length + 8);
        file.Seek(static_cast<int64_t>(size - block.size()));
        file.ReadExact(block.data(), block.size());
        return block;
    } catch (const framework::Win32Error&) {
        return {};  // an unreadable file carries no appended data for us
    }
}

std::optional<TRVDataContents> ReadModuleRVData(const TRavelinModuleInfo& info, bool light) {
    const std::span<const std::byte> resource = GetRVDataResource(info.Handle);
    if (!resource.empty()) return ReadRVDataResource(resource, !light);
    const std::vector<std::byte> block = ReadAppendedBlock(framework::Cp936ToWide(info.FileName));
    if (block.empty()) return std::nullopt;
    return ReadAppendedRVData(block, !light);
}

bool LoadModuleRVData(TRavelinModuleInfo& info, bool light, const TRavelinPasswordRequest& password) {
    std::optional<TRVDataContents> contents = ReadModuleRVData(info, light);
    if (!contents) return false;
    try {
        framework::ByteReader stream(framework::AsBytes(contents->OptionsStream));
        info.Options->LoadFromStream(stream, contents->Version);
    } catch (const EOptionsStreamError&) {
        return false;
    }
    // Another module's run-time changes win; without a shared copy (or with
    // a damaged one) its stored options hold.
    if (info.Handle != ThisModule()) LoadSharedOptions(info.Handle, *info.Options);
    info.DataVersion = contents->Version;
    info.BuildTime = contents->BuildTime;
    info.Symbols = std::move(contents->Symbols);
    if (light) return true;
    if (contents->CheckWord) {
        const auto ask = [&] {
            info.Password = password ? password(info) : std::string();
            info.Cipher.SetEncryptionPassword(info.Password);
            std::array<uint8_t, 4> check = *contents->CheckWord;
            info.Cipher.DecryptBuffer(check.data(), check.data(), check.size());
            info.PasswordAccepted = IsRVDATAMagic(check[0] | check[1] << 8 | check[2] << 16 |
                                                  static_cast<uint32_t>(check[3]) << 24);
        };
        ask();
        // Another module's own answer was refused: the request is made once
        // more, now of this module's handlers (it sees PasswordAccepted off).
        if (!info.PasswordAccepted && info.Handle != ThisModule()) ask();
    }
    info.DebugData = std::move(contents->DebugData);
    return true;
}

}  // namespace

std::optional<TRVDebugData> TRavelinModuleInfo::PackedDebugData() const {
    if (!DebugData) return std::nullopt;
    return TRVDebugData(*DebugData, DataVersion, PasswordAccepted ? &Cipher : nullptr);
}

std::span<const std::byte> GetRVDataResource(HMODULE module) {
    HRSRC found = FindResourceW(module, L"RVDATA", MAKEINTRESOURCEW(10));  // RT_RCDATA
    if (found == nullptr) return {};
    const DWORD size = SizeofResource(module, found);
    HGLOBAL loaded = LoadResource(module, found);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (data == nullptr || !IsValidBlockAddr(data, size)) return {};
    return {static_cast<const std::byte*>(data), size};
}

TRavelinModuleKind GetModuleKind(HMODULE module) {
    const IMAGE_NT_HEADERS32* headers = CheckedImageHeaders(module);
    if (headers == nullptr) return TRavelinModuleKind::NotLoaded;
    if ((headers->FileHeader.Characteristics & IMAGE_FILE_DLL) == 0) return TRavelinModuleKind::Executable;
    const bool package = FindResourceW(module, L"PACKAGEINFO", MAKEINTRESOURCEW(10)) != nullptr &&
                         FindResourceW(module, L"PACKAGEOPTIONS", MAKEINTRESOURCEW(10)) != nullptr;
    return package ? TRavelinModuleKind::Package : TRavelinModuleKind::Library;
}

std::unique_ptr<TRavelinModuleInfo> LoadModuleInfo(HMODULE module, bool light,
                                                   const TRavelinPasswordRequest& password) {
    std::string name = GetModuleName(module);
    if (name.empty()) return nullptr;
    const std::wstring path = framework::Cp936ToWide(name);
    auto info = std::make_unique<TRavelinModuleInfo>();
    info->Handle = module;
    info->FileName = std::move(name);
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) {
        info->FileSize = attributes.nFileSizeLow;
        info->FileTime = FileWriteTimeToDateTime(attributes.ftLastWriteTime);
    }
    TFileVersionText version = GetModuleVersionText(module, info->FileName);
    info->Description = std::move(version.Description);
    info->Version = std::move(version.Version);
    if (!light) {
        info->Kind = GetModuleKind(module);
        if (module != GetModuleHandleW(nullptr)) info->Functions = ReadModuleExports(module);
    }
    info->Options = std::make_unique<TRavelinModuleOptions>(info->FileName);
    if (!LoadModuleRVData(*info, light, password)) {
        info->DataVersion = kRavelinDataVersion;
        info->BuildTime = 0;
        info->DebugData.reset();
        info->Symbols.clear();
        if (!light) CreateDebugInfoSource(module, info->DebugSource);
    }
    return info;
}

}  // namespace crashreport
