#include "crashreport/machinecode/EHookDecoder.h"

#include <algorithm>
#include <array>

namespace crashreport {
namespace {

// Instruction classes, by opcode, after the IA-32 opcode maps:
//  0-6   no ModRM byte; the class is the count of further bytes;
//  7-13  no ModRM byte; an immediate of operand size: class - 7 further bytes,
//        2 fewer with the 0x66 prefix (Iz: imm32/imm16, Ap: ptr16:32/ptr16:16);
//  14    a ModRM byte follows (M);
//  15    rejected (X), prefixes included: they never reach the table.
constexpr uint8_t Iz = 11, Ap = 13, M = 14, X = 15;

constexpr std::array<uint8_t, 256> kOneByteClass = {
    M, M, M, M, 1, Iz, 0, 0, M, M, M, M, 1, Iz, 0, X,  // 00
    M, M, M, M, 1, Iz, 0, 0, M, M, M, M, 1, Iz, 0, 0,  // 10
    M, M, M, M, 1, Iz, X, 0, M, M, M, M, 1, Iz, X, 0,  // 20
    M, M, M, M, 1, Iz, X, 0, M, M, M, M, 1, Iz, X, 0,  // 30
    0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0,  // 40
    0, 0, 0, 0, 0, 0,  0, 0, 0, 0, 0, 0, 0, 0,  0, 0,  // 50
    0, 0, M, M, X, X,  X, X, Iz, M, 1, M, 0, 0, 0, 0,  // 60
    1, 1, 1, 1, 1, 1,  1, 1, 1, 1, 1, 1, 1, 1,  1, 1,  // 70
    M, M, M, M, M, M,  M, M, M, M, M, M, M, M,  M, M,  // 80
    0, 0, 0, 0, 0, 0,  0, 0, 0, 0, Ap, 0, 0, 0, 0, 0,  // 90
    4, 4, 4, 4, 0, 0,  0, 0, 1, Iz, 0, 0, 0, 0, 0, 0,  // A0
    1, 1, 1, 1, 1, 1,  1, 1, Iz, Iz, Iz, Iz, Iz, Iz, Iz, Iz,  // B0
    M, M, 2, 0, M, M,  M, M, 3, 0, 2, 0, 0, 1,  0, 0,  // C0
    M, M, M, M, 1, 1,  X, 0, M, M, M, M, M, M,  M, M,  // D0
    1, 1, 1, 1, 1, 1,  1, 1, Iz, Iz, Ap, 1, 0, 0, 0, 0,  // E0
    X, 0, X, X, 0, 0,  M, M, 0, 0, 0, 0, 0, 0,  M, M,  // F0
};

// After 0x0F. 0F 0F (3DNow!, a trailing opcode byte) and the three-byte maps
// 0F 38 and 0F 3A are rejected.
constexpr std::array<uint8_t, 256> kTwoByteClass = {
    M, M, M, M, X, 0, 0, 0, 0, 0, X, 0, X, M, 0, X,  // 00
    M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M,  // 10
    M, M, M, M, X, X, X, X, M, M, M, M, M, M, M, M,  // 20
    0, 0, 0, 0, 0, 0, X, 0, X, X, X, X, X, X, X, X,  // 30
    M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M,  // 40
    M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M,  // 50
    M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M,  // 60
    M, M, M, M, M, M, M, 0, M, M, X, X, M, M, M, M,  // 70
    Iz, Iz, Iz, Iz, Iz, Iz, Iz, Iz, Iz, Iz, Iz, Iz, Iz, Iz, Iz, Iz,  // 80
    M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M,  // 90
    0, 0, 0, M, M, M, X, X, 0, 0, 0, M, M, M, M, M,  // A0
    M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M,  // B0
    M, M, M, M, M, M, M, M, 0, 0, 0, 0, 0, 0, 0, 0,  // C0
    M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M,  // D0
    M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, M,  // E0
    M, M, M, M, M, M, M, M, M, M, M, M, M, M, M, X,  // F0
};

constexpr size_t kMaxInstructionLength = 15;

bool IsPrefix(uint8_t byte) {
    switch (byte) {
    case 0x26: case 0x2E: case 0x36: case 0x3E: case 0x64: case 0x65:
    case 0x66: case 0x67: case 0xF0: case 0xF2: case 0xF3:
        return true;
    default:
        return false;
    }
}

// Bytes after the ModRM byte taken by the SIB byte and the displacement.
uint32_t ModRMExtra(uint8_t modrm, bool addressSize16, std::span<const uint8_t> rest, bool& ok) {
    const uint8_t mod = modrm >> 6, rm = modrm & 7;
    if (mod == 3) return 0;
    if (addressSize16) {
        if (mod == 0) return rm == 6 ? 2 : 0;
        return mod == 1 ? 1 : 2;
    }
    if (mod == 0) {
        if (rm == 5) return 4;
        if (rm != 4) return 0;
        if (rest.empty()) {
            ok = false;
            return 0;
        }
        return (rest[0] & 7) == 5 ? 5 : 1;
    }
    const uint32_t displacement = mod == 1 ? 1 : 4;
    return rm == 4 ? displacement + 1 : displacement;
}

uint32_t OneByteImmediate(uint8_t opcode, uint8_t reg, bool operandSize16) {
    const uint32_t iz = operandSize16 ? 2 : 4;
    switch (opcode) {
    case 0x6B: case 0x80: case 0x82: case 0x83: case 0xC0: case 0xC1: case 0xC6:
        return 1;
    case 0x69: case 0x81: case 0xC7:
        return iz;
    // TEST is /0; /1 is its undocumented alias, which processors execute alike.
    case 0xF6:
        return reg <= 1 ? 1 : 0;
    case 0xF7:
        return reg <= 1 ? iz : 0;
    default:
        return 0;
    }
}

uint32_t TwoByteImmediate(uint8_t opcode) {
    switch (opcode) {
    case 0x70: case 0x71: case 0x72: case 0x73: case 0xA4: case 0xAC:
    case 0xBA: case 0xC2: case 0xC4: case 0xC5: case 0xC6:
        return 1;
    default:
        return 0;
    }
}

// In 32-bit code C4, C5 and 62 with a register operand begin VEX and EVEX
// encodings, and 8F with a non-zero reg field begins an XOP encoding.
bool IsForeignEncoding(uint8_t opcode, uint8_t modrm) {
    switch (opcode) {
    case 0xC4: case 0xC5: case 0x62:
        return (modrm >> 6) == 3;
    case 0x8F:
        return ((modrm >> 3) & 7) != 0;
    default:
        return false;
    }
}

bool Refuse(TDecodedInstruction& info) {
    info = TDecodedInstruction{};
    info.Length = 1;
    return false;
}

}  // namespace

bool DecodeInstruction(std::span<const uint8_t> code, TDecodedInstruction& info) {
    info = TDecodedInstruction{};
    size_t at = 0;
    bool operandSize16 = false, addressSize16 = false;
    while (at < code.size() && at < kMaxInstructionLength && IsPrefix(code[at])) {
        operandSize16 |= code[at] == 0x66;
        addressSize16 |= code[at] == 0x67;
        ++at;
    }
    if (at >= code.size()) return Refuse(info);
    const size_t prefixes = at;

    const bool twoByte = code[at] == 0x0F;
    if (twoByte && ++at >= code.size()) return Refuse(info);
    const uint8_t opcode = code[at++];
    const uint8_t cls = twoByte ? kTwoByteClass[opcode] : kOneByteClass[opcode];
    if (cls == X) return Refuse(info);

    uint64_t length = at;
    if (cls <= 6) {
        length += cls;
        // moffs: a 16-bit offset under the 0x67 prefix.
        if (!twoByte && opcode >= 0xA0 && opcode <= 0xA3 && addressSize16) length -= 2;
    } else if (cls <= 13) {
        length += cls - 7u - (operandSize16 ? 2u : 0u);
    } else {
        if (at >= code.size()) return Refuse(info);
        const uint8_t modrm = code[at];
        if (!twoByte && IsForeignEncoding(opcode, modrm)) return Refuse(info);
        bool ok = true;
        // MOV to and from control and debug registers ignores the mod field.
        const bool registerOnly = twoByte && opcode >= 0x20 && opcode <= 0x23;
        length += 1 + (registerOnly ? 0 : ModRMExtra(modrm, addressSize16, code.subspan(at + 1), ok));
        if (!ok) return Refuse(info);
        length += twoByte ? TwoByteImmediate(opcode)
                          : OneByteImmediate(opcode, (modrm >> 3) & 7, operandSize16);
    }
    if (length > code.size() || length > kMaxInstructionLength) return Refuse(info);
    info.Length = static_cast<uint8_t>(length);
    info.PrefixCount = static_cast<uint8_t>(prefixes);
    info.OperandSizePrefix = operandSize16;
    return true;
}

uint8_t InstructionOpcode(std::span<const uint8_t> code, const TDecodedInstruction& info,
                          bool& twoByte) {
    const size_t at = info.PrefixCount;
    twoByte = at + 1 < code.size() && code[at] == 0x0F;
    if (at >= code.size()) return 0;
    return twoByte ? code[at + 1] : code[at];
}

uint32_t CodeLengthToReturn(std::span<const uint8_t> code) {
    size_t at = 0;
    while (at < code.size()) {
        const std::span<const uint8_t> rest = code.subspan(at);
        TDecodedInstruction info;
        if (!DecodeInstruction(rest, info)) {
            ++at;
            continue;
        }
        bool twoByte;
        const uint8_t opcode = InstructionOpcode(rest, info, twoByte);
        at += info.Length;
        if (!twoByte && (opcode == 0xC2 || opcode == 0xC3 || opcode == 0xCA || opcode == 0xCB)) {
            return static_cast<uint32_t>(at);
        }
    }
    return 0;
}

uint32_t GetProcedureCodeSize(std::span<const uint8_t> code) {
    if (code.empty()) return 0;
    return std::max<uint32_t>(CodeLengthToReturn(code), 1);
}

}  // namespace crashreport
