#pragma once

#include <cstdint>
#include <span>

namespace crashreport {

// Length of one 32-bit x86 instruction, as the hook engine needs it to copy
// whole instructions into a trampoline and to walk through a routine.
struct TDecodedInstruction {
    uint8_t Length = 0;       // in bytes, prefixes included; 1 for a refused instruction
    uint8_t PrefixCount = 0;  // prefix bytes before the opcode
    bool OperandSizePrefix = false;  // 0x66 seen
};

// Decodes the instruction at the start of `code`. False, with Length 1, for
// an opcode the decoder rejects (undefined, or an encoding it does not know:
// VEX/EVEX, three-byte 0F 38/0F 3A maps, 3DNow!) and for an instruction that
// runs past the end of `code` or past 15 bytes.
bool DecodeInstruction(std::span<const uint8_t> code, TDecodedInstruction& info);

// The opcode byte of a decoded instruction (after its prefixes; for the
// two-byte map the byte after 0x0F, with `twoByte` set).
uint8_t InstructionOpcode(std::span<const uint8_t> code, const TDecodedInstruction& info,
                          bool& twoByte);

// Walks `code` instruction by instruction (an undecodable byte counts 1) and
// gives the offset just past the first return (C2, C3, CA, CB); 0 when there
// is none in `code`.
uint32_t CodeLengthToReturn(std::span<const uint8_t> code);

// CodeLengthToReturn, but 1 when there is no return in `code`; 0 for empty
// code.
uint32_t GetProcedureCodeSize(std::span<const uint8_t> code);

}  // namespace crashreport
