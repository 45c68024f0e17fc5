/*
 * Reads the leak options from a module's RVDATA resource. HeaderResource turns the resource bytes
 * into a byte span, ParseLeakHeader checks the magic and version and picks out the two option
 * bytes, and ReadLeakOptions follows the main program's header when a module defers to it.
 */
#include "crashreport/leaks/ELeaksOptions.h"

#include "crashreport/callstack/EModuleInfo.h"
#include "crashreport/callstack/ERVData.h"

#include <cstring>

namespace crashreport {
namespace {

std::span<const uint8_t> HeaderResource(HMODULE module) {
    const std::span<const std::byte> resource = GetRVDataResource(module);
    return {reinterpret_cast<const uint8_t*>(resource.data()), resource.size()};
}

}  // namespace

std::optional<TLeakHeaderOptions> ParseLeakHeader(std::span<const uint8_t> header) {
    if (header.size() < 16) return std::nullopt;
    uint32_t magic;
    uint16_t version;
    std::memcpy(&magic, header.data(), sizeof magic);
    std::memcpy(&version, header.data() + 4, sizeof version);
    if (!IsRVDATAMagic(magic)) return std::nullopt;
    NormalizeRVDATAVersion(version);
    // Older headers carry no option bytes, so they parse as valid with every option off and no
    // deferral.
    if (version < 6000) return TLeakHeaderOptions{};
    return TLeakHeaderOptions{header[14], header[15] != 0};
}

uint8_t ReadLeakOptions(HMODULE module) {
    const auto own = ParseLeakHeader(HeaderResource(module));
    if (!own) return 0;
    HMODULE mainProgram = GetModuleHandleW(nullptr);
    if (own->MainProgramDecides && module != mainProgram) {
        const auto main = ParseLeakHeader(HeaderResource(mainProgram));
        return main ? main->Options : 0;
    }
    return own->Options;
}

}  // namespace crashreport
