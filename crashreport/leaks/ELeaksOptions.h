#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <span>

// The leak-options byte that a module's RVDATA header carries.
namespace crashreport {

enum TLeakOption : uint8_t {
    loCatchLeaks = 0x01,
    loGroupsSonLeaks = 0x02,  // merge the blocks an object allocated into it
    loFreeAllLeaks = 0x08,    // give every leaked block back after the report
    loCatchLeaksExceptions = 0x10,  // report overruns and second frees
};

struct TLeakHeaderOptions {
    uint8_t Options = 0;
    bool MainProgramDecides = false;
};

// The two bytes of an RVDATA header (magic 0x100FAB10 or 0x000FAB10, then the
// version word; versions 600-602 stand for 6000-6002; from 6000 on the bytes
// at 14 and 15). Nothing for another or a shorter header.
std::optional<TLeakHeaderOptions> ParseLeakHeader(std::span<const uint8_t> header);

// The leak options in force for `module`: its own header's, or the main
// program's when its header defers to it; 0 without a header.
uint8_t ReadLeakOptions(HMODULE module);

}  // namespace crashreport
