#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace crashreport {

// The code of a trampoline: the routine's first whole instructions covering
// the 5 bytes of the hook's jump, relocated to the trampoline's address, then
// a jump back to the first instruction not copied, then one 5-byte jump for
// each short branch of the copy that leaves the copied bytes (the branch is
// bent to reach it). A call, always the last instruction copied, becomes a
// push of its return address in the routine and a jump to its target, and no
// jump back follows it.
struct TTrampolineCode {
    std::vector<uint8_t> Bytes;
    uint32_t CopiedCount = 0;  // bytes taken from the routine
};

// The trampoline for the routine at `address` whose first bytes are `code`,
// to be placed at `trampoline`. Nothing when the routine cannot be hooked
// safely: an instruction the decoder refuses, a routine that ends (return,
// jump) before the 5 bytes are covered, so that the jump would overwrite its
// neighbour, or a relative branch with a 16-bit operand size.
std::optional<TTrampolineCode> BuildTrampoline(std::span<const uint8_t> code, uintptr_t address,
                                               uintptr_t trampoline);

// Largest trampoline BuildTrampoline makes (a 4-byte instruction and a
// 15-byte one copied, three short-branch jumps, the jump back).
constexpr size_t kMaxTrampolineSize = 19 + 3 * 5 + 5;
// Routine bytes BuildTrampoline may need to see.
constexpr size_t kMaxCopiedBytes = 19;

}  // namespace crashreport
