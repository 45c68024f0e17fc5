#pragma once

#include "crashreport/debuginfo/EDebug.h"
#include "crashreport/core/ECoreOptions.h"
#include "crashreport/callstack/EFunctionsList.h"
#include "crashreport/callstack/EModuleFacts.h"
#include "crashreport/callstack/ERVData.h"
#include "crashreport/callstack/ERVDebugData.h"
#include "crashreport/codecs/EEncrypt.h"
#include "framework/FileSystem.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace crashreport {

// What the crash reporter knows of one loaded module.
struct TRavelinModuleInfo {
    HMODULE Handle = nullptr;
    std::string FileName;  // full path, code page 936
    std::string Description;  // FileDescription of the file's version resource
    std::string Version;      // major.minor.release.build, '' for 0.0.0.0
    uint32_t FileSize = 0;
    TRavelinFunctionsList Functions;  // exports sorted by address; none for the main module
    TRavelinModuleKind Kind = TRavelinModuleKind::NotLoaded;
    uint16_t DataVersion = kRavelinDataVersion;
    double BuildTime = 0;
    double FileTime = 0;  // last write, local time, days since 1899-12-30
    std::unique_ptr<TRavelinModuleOptions> Options;
    std::vector<TRVDataSymbol> Symbols;
    std::optional<std::vector<uint8_t>> DebugData;  // packed debug data of RVDATA
    std::shared_ptr<const TRVDebugInfoSource> DebugSource;  // for modules without RVDATA
    std::string Password;
    bool PasswordAccepted = true;
    TTEACipher Cipher;  // keyed with Password

    // The packed debug data, its names deciphered when the password was
    // accepted; nullopt without data.
    std::optional<TRVDebugData> PackedDebugData() const;
};

// Answers the debug-data password of a module (the empty password when no
// one is asked). Asked again, once, with PasswordAccepted off when another
// module's answer was refused.
using TRavelinPasswordRequest = std::function<std::string(const TRavelinModuleInfo&)>;

using framework::ModuleOfAddress;

// A record for `module`; nullptr when it has no file name (not a module).
// `light` (during an enumeration) leaves kind, exports, debug data and
// password alone. The options of another module that carries RVDATA are
// taken from its shared copy when it keeps one, so that what that module
// changed at run time wins over its stored options. What stays the same
// while the module is loaded comes from the process's cache of module
// facts when it holds them for this very image, and goes there when read.
std::unique_ptr<TRavelinModuleInfo> LoadModuleInfo(HMODULE module, bool light,
                                                   const TRavelinPasswordRequest& password);

}  // namespace crashreport
