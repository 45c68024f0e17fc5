#include "crashreport/callstack/EModuleFacts.h"

#include "crashreport/callstack/EModuleExports.h"
#include "crashreport/core/ECoreFiles.h"
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/core/ECoreOptionsStream.h"
#include "crashreport/core/EOSInfo.h"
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

// The module's name, identity, version texts and file attributes; false
// when it has no file name.
bool ReadFileFacts(TModuleFacts& facts) {
    if (const std::optional<TModuleIdentity> identity = CurrentModuleIdentity(facts.Handle)) {
        facts.Identity = *identity;
    } else {
        // Headers that cannot be read leave the identity unknown: such facts
        // are never kept for another list.
        facts.Identity.FileName = GetModuleName(facts.Handle);
        if (facts.Identity.FileName.empty()) return false;
    }
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (GetFileAttributesExW(framework::Cp936ToWide(facts.Identity.FileName).c_str(), GetFileExInfoStandard,
                             &attributes)) {
        facts.FileSize = attributes.nFileSizeLow;
        facts.FileTime = FileWriteTimeToDateTime(attributes.ftLastWriteTime);
    }
    TFileVersionText version = GetModuleVersionText(facts.Handle, facts.Identity.FileName);
    facts.Description = std::move(version.Description);
    facts.Version = std::move(version.Version);
    return true;
}

// Whether the module's stored options read: data whose options do not
// counts as none.
bool OptionsRead(const TModuleFacts& facts, const TRVDataContents& data) {
    TRavelinModuleOptions options(facts.Identity.FileName);
    try {
        framework::ByteReader stream(framework::AsBytes(data.OptionsStream));
        options.LoadFromStream(stream, data.Version);
    } catch (const EOptionsStreamError&) {
        return false;
    }
    return true;
}

// The module's RVDATA: with its debug data for whole facts (`DebugData`
// set when that reads), else as an enumeration reads it, which may succeed
// where the debug block is damaged. `known`: what an enumeration read
// already, when it did.
void ReadModuleRVData(TModuleFacts& facts, bool whole, const std::optional<TRVDataContents>* known) {
    if (known && (!whole || !*known)) {
        facts.Data = *known;
        return;
    }
    const std::span<const std::byte> resource = GetRVDataResource(facts.Handle);
    std::vector<std::byte> block;
    if (resource.empty()) block = ReadAppendedBlock(framework::Cp936ToWide(facts.Identity.FileName));
    if (resource.empty() && block.empty()) return;
    const auto read = [&](bool withDebugData) {
        std::optional<TRVDataContents> data =
            resource.empty() ? ReadAppendedRVData(block, withDebugData) : ReadRVDataResource(resource, withDebugData);
        if (data && !OptionsRead(facts, *data)) data.reset();
        return data;
    };
    if (whole) {
        facts.Data = read(true);
        if (facts.Data) {
            facts.DebugData = std::move(facts.Data->DebugData);
            facts.Data->DebugData.clear();
            return;
        }
    }
    facts.Data = known ? *known : read(false);
}

}  // namespace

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

std::optional<TModuleIdentity> CurrentModuleIdentity(HMODULE module) {
    TModuleIdentity identity;
    identity.FileName = GetModuleName(module);
    const IMAGE_NT_HEADERS32* headers = CheckedImageHeaders(module);
    if (identity.FileName.empty() || headers == nullptr) return std::nullopt;
    identity.TimeDateStamp = headers->FileHeader.TimeDateStamp;
    identity.SizeOfImage = headers->OptionalHeader.SizeOfImage;
    return identity;
}

std::shared_ptr<const TModuleFacts> ReadModuleFacts(HMODULE module, bool whole, const TModuleFacts* known) {
    auto facts = std::make_shared<TModuleFacts>();
    facts->Handle = module;
    if (known) {
        facts->Identity = known->Identity;
        facts->FileSize = known->FileSize;
        facts->FileTime = known->FileTime;
        facts->Description = known->Description;
        facts->Version = known->Version;
    } else if (!ReadFileFacts(*facts)) {
        return nullptr;
    }
    ReadModuleRVData(*facts, whole, known ? &known->Data : nullptr);
    if (whole) {
        facts->Whole = true;
        facts->Kind = GetModuleKind(module);
        if (module != GetModuleHandleW(nullptr)) facts->Functions = ReadModuleExports(module);
        if (!facts->DebugData) {
            std::unique_ptr<TRVDebugInfoSource> source;
            CreateDebugInfoSource(module, source);
            facts->DebugSource = std::move(source);
        }
    }
    return facts;
}

}  // namespace crashreport
