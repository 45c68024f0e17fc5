#pragma once

#include "crashreport/callstack/EFunctionsList.h"
#include "crashreport/callstack/ERVData.h"
#include "crashreport/debuginfo/EDebug.h"

#include <windows.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// What a module's record takes from its image and its file that stays the
// same while the module stays loaded: read once, shared by the records of
// every modules list (EModuleFactsCache.h). What may change at run time
// (the module's shared options, the password its handlers answer) is not
// here: each record reads it anew.
namespace crashreport {

enum class TRavelinModuleKind : uint8_t {
    NotLoaded = 0,  // headers unreadable, or recorded during an enumeration
    Executable = 1,
    Package = 2,    // a library with "PACKAGEINFO" and "PACKAGEOPTIONS" resources
    Library = 3,
};

// Which loaded image the facts were read from: another image loaded later
// at the same address differs in its name, its link time or its size.
struct TModuleIdentity {
    std::string FileName;  // full path, code page 936
    uint32_t TimeDateStamp = 0;
    uint32_t SizeOfImage = 0;
    bool operator==(const TModuleIdentity&) const = default;
};

struct TModuleFacts {
    HMODULE Handle = nullptr;
    TModuleIdentity Identity;
    std::string Description;  // FileDescription of the version resource
    std::string Version;      // major.minor.release.build, '' for 0.0.0.0
    uint32_t FileSize = 0;
    double FileTime = 0;  // last write, local time, days since 1899-12-30
    // The RVDATA as an enumeration reads it: no debug data.
    std::optional<TRVDataContents> Data;

    // Read only for a whole record (`Whole`): the kind, the exports (none
    // for the main module), the packed debug data when the RVDATA reads
    // whole with it, else the debug-information source.
    bool Whole = false;
    TRavelinModuleKind Kind = TRavelinModuleKind::NotLoaded;
    TRavelinFunctionsList Functions;
    std::optional<std::vector<uint8_t>> DebugData;
    std::shared_ptr<const TRVDebugInfoSource> DebugSource;
};

// Kind from the module's headers in memory.
TRavelinModuleKind GetModuleKind(HMODULE module);

// The module's RVDATA resource bytes, checked readable; empty without one.
std::span<const std::byte> GetRVDataResource(HMODULE module);

// The identity of `module` as it is loaded now; nullopt when it has no file
// name or unreadable headers.
std::optional<TModuleIdentity> CurrentModuleIdentity(HMODULE module);

// The facts of `module`, `whole` or as an enumeration needs them; nullptr
// when it has no file name (not a module). `known`: facts an enumeration
// read of the same image, whose reads are not made again.
std::shared_ptr<const TModuleFacts> ReadModuleFacts(HMODULE module, bool whole, const TModuleFacts* known = nullptr);

}  // namespace crashreport
