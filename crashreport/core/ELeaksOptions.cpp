/*
 * Reads leak options from a module's RCDATA resource "RVDATA", deferring to the main program's
 * header when the module's header says so.
 */
#include "crashreport/core/ELeaksOptions.h"

#include <cstring>

namespace crashreport {
namespace {

std::span<const uint8_t> HeaderResource(HMODULE module) {
    HRSRC info = FindResourceW(module, L"RVDATA", MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!info) return {};
    HGLOBAL loaded = LoadResource(module, info);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return {};
    return {static_cast<const uint8_t*>(data), SizeofResource(module, info)};
}

}  // namespace

std::optional<TLeakHeaderOptions> ParseLeakHeader(std::span<const uint8_t> header) {
    if (header.size() < 16) return std::nullopt;
    uint32_t magic;
    uint16_t version;
    std::memcpy(&magic, header.data(), sizeof magic);
    std::memcpy(&version, header.data() + 4, sizeof version);
    if (magic != 0x100FAB10 && magic != 0x000FAB10) return std::nullopt;
    // Versions 600 to 602 count as 6000 to 6002 (601 becomes 6001). Below 6000 the header yields
    // the default options; from 6000 on, byte 14 holds the options and byte 15 the main-program
    // flag.
    if (version >= 600 && version <= 602) version = 6000 + version % 600;
    if (version < 6000) return TLeakHeaderOptions{};
    return TLeakHeaderOptions{header[14], header[15] != 0};
}

uint8_t ReadLeakOptions(HMODULE module) {
    const auto own = ParseLeakHeader(HeaderResource(module));
    // A module without a readable header gives 0, as does a main program without one when it
    // decides.
    if (!own) return 0;
    HMODULE mainProgram = GetModuleHandleW(nullptr);
    if (own->MainProgramDecides && module != mainProgram) {
        const auto main = ParseLeakHeader(HeaderResource(mainProgram));
        return main ? main->Options : 0;
    }
    return own->Options;
}

}  // namespace crashreport
