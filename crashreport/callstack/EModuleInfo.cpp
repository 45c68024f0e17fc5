#include "crashreport/callstack/EModuleInfo.h"

#include "crashreport/callstack/EModuleFactsCache.h"
#include "crashreport/core/ECoreOptionsStream.h"
#include "crashreport/core/ECoreSystem.h"
#include "crashreport/core/ESharedOptions.h"
#include "framework/ByteReader.h"

namespace crashreport {
namespace {

// The record's RVDATA from the facts: its options (another module's
// run-time changes winning), symbols and, for a whole record, the password
// its handlers answer and the packed debug data. False without data.
bool LoadModuleRVData(TRavelinModuleInfo& info, const TModuleFacts& facts, bool light,
                      const TRavelinPasswordRequest& password) {
    const std::optional<TRVDataContents>& contents = facts.Data;
    if (!contents || (!light && !facts.DebugData)) return false;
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
    info.Symbols = contents->Symbols;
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
    info.DebugData = facts.DebugData;
    return true;
}

TRavelinFunctionsList CopyOf(const TRavelinFunctionsList& functions) {
    TRavelinFunctionsList copy;
    for (const auto& function : functions) copy.Add(*function);
    return copy;
}

}  // namespace

std::optional<TRVDebugData> TRavelinModuleInfo::PackedDebugData() const {
    if (!DebugData) return std::nullopt;
    return TRVDebugData(*DebugData, DataVersion, PasswordAccepted ? &Cipher : nullptr);
}

std::unique_ptr<TRavelinModuleInfo> LoadModuleInfo(HMODULE module, bool light,
                                                   const TRavelinPasswordRequest& password) {
    const std::shared_ptr<const TModuleFacts> facts = CachedModuleFacts(module, !light);
    if (!facts) return nullptr;
    auto info = std::make_unique<TRavelinModuleInfo>();
    info->Handle = module;
    info->FileName = facts->Identity.FileName;
    info->FileSize = facts->FileSize;
    info->FileTime = facts->FileTime;
    info->Description = facts->Description;
    info->Version = facts->Version;
    if (!light) {
        info->Kind = facts->Kind;
        info->Functions = CopyOf(facts->Functions);
    }
    info->Options = std::make_unique<TRavelinModuleOptions>(info->FileName);
    if (!LoadModuleRVData(*info, *facts, light, password) && !light) info->DebugSource = facts->DebugSource;
    return info;
}

}  // namespace crashreport
