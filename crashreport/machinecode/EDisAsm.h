#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace crashreport {

// A 32-bit value met in an instruction: an absolute address or displacement,
// an immediate, a branch target.
struct TDisAsmValue {
    uint32_t CodeAddress;  // where the value's bytes lie (the target's
                           // displacement for a branch)
    uint32_t Value;
    uint32_t Size;  // bytes in the code
};

// Called for each 32-bit value with the line built so far and the operand
// text of the value ("$" and 8 hexadecimal digits), which it may extend or
// replace.
using TDisAsmValueEvent =
    std::function<void(const TDisAsmValue& value, std::string_view line, std::string& operand)>;

// Turns 32-bit x86 machine code into one line of Intel-syntax text per
// instruction (table-driven, see EDisAsmTables.h). Unknown opcodes give
// "???" with the length the instruction decoder finds (at least 1), so that
// a listing stays in step with the code.
class TDisAsm {
public:
    TDisAsmValueEvent OnValue;

    // Decodes the instruction at `address` of this process, reading only
    // bytes that are readable; `size` receives its length.
    std::string Disassemble(const void* address, uint32_t& size) const;
    // Decodes the instruction at the start of `code`, which lies at
    // `address`.
    std::string Disassemble(std::span<const uint8_t> code, uint32_t address, uint32_t& size) const;
};

}  // namespace crashreport
