#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// What the Modules and Processes displays show of a file. Names are 8-bit
// text in code page 936; the Windows calls behind them take UTF-16.
namespace crashreport {

struct TFileVersionText {
    // FileDescription of the first translation of the version resource, ''
    // when shorter than 2 characters.
    std::string Description;
    // "major.minor.release.build" of the fixed file information; '' for
    // 0.0.0.0 or without a version resource.
    std::string Version;
};

TFileVersionText GetFileVersionText(const std::string& fileName);
// The same of a loaded module, read from its image's version resource (the
// file's own, mapped with it) without opening the file again; from the
// file `fileName` when the image has none.
TFileVersionText GetModuleVersionText(HMODULE module, const std::string& fileName);

// The version text of the main module's file.
std::string GetMainModuleVersion();

// The low 32 bits of the file's size; 0 when it does not exist.
uint32_t GetFileSizeByName(const std::string& fileName);

}  // namespace crashreport
