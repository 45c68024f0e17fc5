#include "crashreport/machinecode/EHookTrampoline.h"

#include "crashreport/machinecode/EHookCode.h"
#include "crashreport/machinecode/EHookDecoder.h"

#include <cstring>

namespace crashreport {
namespace {

constexpr uint32_t kJumpSize = 5;
constexpr uint32_t kPushSize = 5;

struct CopiedInstruction {
    uint32_t Offset;
    TDecodedInstruction Info;
    uint8_t Opcode;
    bool TwoByte;
};

bool IsShortBranch(const CopiedInstruction& i) {
    return !i.TwoByte && ((i.Opcode >= 0x70 && i.Opcode <= 0x7F) ||
                          (i.Opcode >= 0xE0 && i.Opcode <= 0xE3) || i.Opcode == 0xEB);
}

bool IsCall(const CopiedInstruction& i) {
    return !i.TwoByte && i.Opcode == 0xE8;
}

bool IsNearBranch(const CopiedInstruction& i) {
    return i.TwoByte ? i.Opcode >= 0x80 && i.Opcode <= 0x8F : i.Opcode == 0xE8 || i.Opcode == 0xE9;
}

// Control never passes from this instruction to the next one.
bool EndsRoutine(const CopiedInstruction& i, std::span<const uint8_t> code) {
    if (i.TwoByte) return false;
    switch (i.Opcode) {
    case 0xC2: case 0xC3: case 0xCA: case 0xCB: case 0xCC: case 0xCF:
    case 0xE9: case 0xEA: case 0xEB:
        return true;
    case 0xFF: {
        const uint8_t reg = (code[i.Offset + i.Info.PrefixCount + 1] >> 3) & 7;
        return reg == 4 || reg == 5;
    }
    default:
        return false;
    }
}

int32_t ReadInt32(const uint8_t* p) {
    int32_t value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

}  // namespace

std::optional<TTrampolineCode> BuildTrampoline(std::span<const uint8_t> code, uintptr_t address,
                                               uintptr_t trampoline) {
    std::vector<CopiedInstruction> copied;
    uint32_t count = 0;
    while (count < kJumpSize) {
        if (!copied.empty() && EndsRoutine(copied.back(), code)) return std::nullopt;
        CopiedInstruction i{count, {}, 0, false};
        const std::span<const uint8_t> rest = code.subspan(count);
        if (!DecodeInstruction(rest, i.Info)) return std::nullopt;
        i.Opcode = InstructionOpcode(rest, i.Info, i.TwoByte);
        if ((IsShortBranch(i) || IsNearBranch(i)) && i.Info.OperandSizePrefix) return std::nullopt;
        copied.push_back(i);
        count += i.Info.Length;
    }

    TTrampolineCode result;
    result.CopiedCount = count;
    std::vector<uint8_t>& bytes = result.Bytes;
    bytes.assign(code.begin(), code.begin() + count);
    const CopiedInstruction& last = copied.back();
    if (IsCall(last)) {
        // A call copied as it is would push the trampoline's address, and a
        // routine that reads its return address (to find its own data) would
        // read the wrong one. It is made "push return; jmp target", with the
        // return in the routine itself; a call is always the last
        // instruction copied, so the routine goes on there after it.
        const uintptr_t target = address + count + ReadInt32(&code[count - 4]);
        bytes.resize(last.Offset + kPushSize + kJumpSize);
        bytes[last.Offset] = 0x68;
        const auto returnAddress = static_cast<uint32_t>(address + count);
        std::memcpy(&bytes[last.Offset + 1], &returnAddress, sizeof returnAddress);
        EncodeJump(&bytes[last.Offset + kPushSize], reinterpret_cast<void*>(trampoline + last.Offset + kPushSize),
                   reinterpret_cast<void*>(target));
    } else {
        bytes.resize(count + kJumpSize);
        EncodeJump(&bytes[count], reinterpret_cast<void*>(trampoline + count),
                   reinterpret_cast<void*>(address + count));
    }

    // A branch to the first byte not copied leaves the copy too: in the
    // trampoline that byte is the jump back, or the emulated call's jump.
    const auto outside = [&](uintptr_t target) { return target < address || target >= address + count; };
    for (const CopiedInstruction& i : copied) {
        const uint32_t end = i.Offset + i.Info.Length;
        if (IsShortBranch(i)) {
            const auto displacement = static_cast<int8_t>(code[end - 1]);
            const uintptr_t target = address + end + displacement;
            if (!outside(target)) continue;
            const uint32_t stub = static_cast<uint32_t>(bytes.size());
            bytes.resize(stub + kJumpSize);
            EncodeJump(&bytes[stub], reinterpret_cast<void*>(trampoline + stub),
                       reinterpret_cast<void*>(target));
            bytes[end - 1] = static_cast<uint8_t>(stub - end);
        } else if (IsNearBranch(i) && !IsCall(i)) {
            const uintptr_t target = address + end + ReadInt32(&code[end - 4]);
            if (!outside(target)) continue;
            const auto moved = static_cast<uint32_t>(target - (trampoline + end));
            std::memcpy(&bytes[end - 4], &moved, sizeof moved);
        }
    }
    return result;
}

}  // namespace crashreport
