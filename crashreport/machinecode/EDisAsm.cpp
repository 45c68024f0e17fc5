#include "crashreport/machinecode/EDisAsm.h"

#include "crashreport/machinecode/ECoreMemory.h"
#include "crashreport/machinecode/EDisAsmTables.h"
#include "crashreport/machinecode/EHookDecoder.h"

#include <algorithm>
#include <cstdio>

namespace crashreport {
namespace {

using namespace disasm;

constexpr const char* kRegisters8[] = {"al", "cl", "dl", "bl", "ah", "ch", "dh", "bh"};
constexpr const char* kRegisters16[] = {"ax", "cx", "dx", "bx", "sp", "bp", "si", "di"};
constexpr const char* kRegisters32[] = {"eax", "ecx", "edx", "ebx", "esp", "ebp", "esi", "edi"};
constexpr const char* kSegments[] = {"es", "cs", "ss", "ds", "fs", "gs"};
constexpr const char* kBases16[] = {"bx+si", "bx+di", "bp+si", "bp+di", "si", "di", "bp", "bx"};
constexpr uint32_t kMaxLength = 15;
constexpr size_t kMnemonicWidth = 8;

// The width is a minimum: Hex(0x1F, 2) is "$1F" and Hex(0x12345, 4) is "$12345". The 16 characters
// hold "$", eight digits and the terminator.
std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "$%0*X", digits, static_cast<unsigned>(value));
    return text;
}

// "+$08" or "-$08": a displacement added to a register.
std::string SignedHex(int32_t value, int digits) {
    // The negation is done in unsigned arithmetic, so INT32_MIN yields the magnitude 0x80000000
    // without overflow. SignedHex(-8, 2) is "-$08".
    const uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    return (value < 0 ? "-" : "+") + Hex(magnitude, digits);
}

// One instruction's decoding: the bytes, the prefixes met, the cached ModRM
// and SIB bytes and the text built so far.
class InstructionDecoder {
public:
    InstructionDecoder(std::span<const uint8_t> code, uint32_t address, const TDisAsmValueEvent& onValue)
        : code_(code), address_(address), onValue_(onValue) {}

    std::string Run(uint32_t& size) {
        const char* final = FinalTemplate();
        bool dataDeclaration = false;
        // A leading "%c" makes the instruction come out as its bytes, with the decoded text after
        // "//". For example, 0F 64 C1 gives "DB      $0F, $64, $C1  //pcmpgtb MM0,MM1".
        if (final && final[0] == '%' && final[1] == 'c') {
            dataDeclaration = true;
            final += 2;
        }
        if (final && *final) Render(final);
        // An empty template means an unknown opcode. The length then comes from DecodeInstruction,
        // or else from the bytes consumed (at least 1), so a listing still moves past the
        // instruction.
        if (failed_ || !final || !*final) {
            TDecodedInstruction info;
            const bool known = DecodeInstruction(code_, info);
            size = known ? info.Length : std::max<uint32_t>(1, position_);
            return "???";
        }
        // position_ counts every byte consumed, prefixes included.
        size = position_;
        if (!dataDeclaration) return line_;
        std::string declaration = "DB      " + Hex(code_[0], 2);
        for (uint32_t i = 1; i < position_; ++i) declaration += ", " + Hex(code_[i], 2);
        return declaration + "  //" + line_;
    }

private:
    uint8_t Byte() {
        if (failed_ || position_ >= code_.size() || position_ >= kMaxLength) {
            failed_ = true;
            return 0;
        }
        return code_[position_++];
    }

    uint32_t Value(int bytes) {
        uint32_t value = 0;
        // The value is little-endian: bytes 78 56 34 12 give 0x12345678.
        for (int i = 0; i < bytes; ++i) value |= uint32_t{Byte()} << (8 * i);
        return value;
    }

    uint8_t ModRM() {
        // The byte is read on first use and cached (-1 until then), so the group or x87 lookup and
        // all the operands share one ModRM byte.
        if (modrm_ < 0) modrm_ = Byte();
        return static_cast<uint8_t>(modrm_);
    }
    unsigned Mod() { return ModRM() >> 6; }
    unsigned Reg() { return (ModRM() >> 3) & 7; }
    unsigned RM() { return ModRM() & 7; }

    // Follows the control codes (prefixes, escapes, groups) from the first
    // byte to the instruction's own template.
    const char* FinalTemplate() {
        const char* t = kOneByteMap[Byte()];
        // Prefix and escape codes chain. For 66 05 34 12, "@so" first sets the operand size to 2;
        // then 05's "add @eax,#Iv" renders as "add     ax,$1234".
        while (!failed_ && t[0] == '@') {
            const char code = t[1], detail = t[2];
            if (code == 'c' && detail == '2') {
                t = kTwoByteMap[Byte()];
            } else if (code == 'c') {
                const unsigned escape = detail - 'a';
                // The x87 escapes are D8..DF. With mod 3 the low six ModRM bits pick one of 64
                // register forms; otherwise the reg field picks a memory form.
                t = Mod() == 3 ? kX87Register[escape][ModRM() & 0x3F] : kX87Memory[escape][Reg()];
            } else if (code == 'g') {
                t = kGroups[detail - 'a'][Reg()];
            } else if (code == 'p' || code == 's') {
                Prefix(code, detail);
                t = kOneByteMap[Byte()];
            } else {
                // The codes e, o, m and v stay in the template for Render to print.
                break;  // a code printed by the template itself
            }
        }
        return failed_ ? nullptr : t;
    }

    void Prefix(char code, char detail) {
        // "@so" (66) and "@sa" (67) switch the operand or address size to 16 bits for the rest of
        // this instruction.
        if (code == 's') {
            (detail == 'o' ? operandSize_ : addressSize_) = 2;
            return;
        }
        switch (detail) {
        case 'l': prefix_ += "lock "; break;
        case 'n': prefix_ += "repne "; break;
        case 'r': prefix_ += "rep "; break;
        // The segment overrides e, c, s, d, f and g become "es" to "gs"; when there are several,
        // the last one met is kept.
        default: segment_ = std::string(1, detail) + "s"; break;
        }
    }

    void Render(const char* t) {
        // The line starts with any lock or rep prefix text, and the mnemonic padding is counted
        // from after it.
        line_ = prefix_;
        const size_t mnemonicStart = line_.size();
        bool inMnemonic = true;
        for (size_t i = 0; t[i] && !failed_; ++i) {
            const char c = t[i];
            if (c == ' ' && inMnemonic) {
                inMnemonic = false;
                // The first blank ends the mnemonic and pads it to eight columns, with at least
                // one blank, so "add" becomes "add     ".
                line_.resize(std::max(line_.size() + 1, mnemonicStart + kMnemonicWidth), ' ');
            } else if (c == '#') {
                const char letter = t[i + 1], size = t[i + 2];
                Operand(letter, size);
                // i now points at the last letter consumed, and the loop's ++i moves past it.
                i += letter == 'J' ? 3 : 2;  // J's kind letter only names the branch
            } else if (c == '@') {
                i = PrintCode(t, i + 1);
            } else {
                line_ += c;
            }
        }
    }

    // Prints the code at t[at] ("e", "o", "m", "v"); gives the index of its
    // last character.
    size_t PrintCode(const char* t, size_t at) {
        switch (t[at]) {
        case 'e': {
            size_t end = at + 1;
            while (t[end] >= 'a' && t[end] <= 'z') ++end;
            // "@eax" prints "eax", or "ax" after a 66 prefix.
            if (operandSize_ == 4) line_ += 'e';
            line_.append(t + at + 1, end - at - 1);
            return end - 1;
        }
        case 'o':
            // "@o4" scales 4 bytes by the operand size: "movs@o4" gives "movsd", or "movsw" when
            // operandSize_ is 2.
            line_ += SizeLetter((t[at + 1] - '0') * operandSize_ / 4);
            return at + 1;
        case 'm':
            // "@m" asks the next memory operand for a "byte ptr"-style size word.
            sizeMark_ = true;
            return at;
        case 'v': {
            const std::string_view choices(t + at + 1);
            const size_t slash = choices.find('/');
            // "@v" takes the rest of the template as a "32-bit/16-bit" choice: "@vcwde/cbw" prints
            // "cwde" or "cbw".
            line_ += operandSize_ == 4 ? choices.substr(0, slash) : choices.substr(slash + 1);
            return at + choices.size();
        }
        default:
            failed_ = true;
            return at;
        }
    }

    static char SizeLetter(int bytes) {
        switch (bytes) {
        case 1: return 'b';
        case 2: return 'w';
        case 8: return 'q';
        default: return 'd';
        }
    }

    // Size letters with no fixed width, such as 'p' or 's', give 0, so no size word is printed for
    // them.
    int Bytes(char size) const {
        switch (size) {
        case 'b': return 1;
        case 'w': return 2;
        case 'd': return 4;
        case 'q': return 8;
        case 't': return 10;
        case 'v': return operandSize_;
        default: return 0;
        }
    }

    std::string Register(unsigned number, char size) const {
        switch (size) {
        case 'b': return kRegisters8[number];
        case 'w': return kRegisters16[number];
        case 'v': return operandSize_ == 4 ? kRegisters32[number] : kRegisters16[number];
        default: return kRegisters32[number];
        }
    }

    void Operand(char letter, char size) {
        // E and Q are a register or memory, decided by mod. M is memory only, and a register form
        // fails. R and G are the rm or reg field read as a register. C, D and P are control, debug
        // and MMX registers taken from reg. S is a segment register, and reg 6 or 7 fails. O is a
        // bare address with no ModRM. A is selector:offset.
        switch (letter) {
        case 'E': line_ += Mod() == 3 ? Register(RM(), size) : Memory(size); break;
        case 'M':
            if (Mod() == 3) failed_ = true;
            else line_ += Memory(size);
            break;
        case 'Q': line_ += Mod() == 3 ? "MM" + std::to_string(RM()) : Memory(size); break;
        case 'R': line_ += Register(RM(), size); break;
        case 'G': line_ += Register(Reg(), size); break;
        case 'C': line_ += "C" + std::to_string(Reg()); break;
        case 'D': line_ += "D" + std::to_string(Reg()); break;
        case 'P': line_ += "MM" + std::to_string(Reg()); break;
        case 'S':
            if (Reg() >= 6) failed_ = true;
            else line_ += kSegments[Reg()];
            break;
        case 'I': line_ += Immediate(size); break;
        case 'J': line_ += Relative(size); break;
        case 'O': line_ += MemoryPrefix(size) + "[" + AddressValue(addressSize_) + "]"; break;
        case 'A': line_ += FarPointer(); break;
        default: failed_ = true; break;
        }
        // Only the first memory-capable operand after "@m" gets the size word.
        if (letter == 'E' || letter == 'M' || letter == 'Q' || letter == 'O') sizeMark_ = false;
    }

    // The text of a 32-bit value, through the value callback.
    std::string Value32(uint32_t value, uint32_t codeOffset, uint32_t size) const {
        std::string text = Hex(value, 8);
        // The callback receives the absolute location of the value's bytes and the line so far,
        // and may rewrite the operand text before it is appended.
        if (onValue_) onValue_(TDisAsmValue{address_ + codeOffset, value, size}, line_, text);
        return text;
    }

    // An absolute value of `bytes` bytes read from the code.
    std::string AddressValue(int bytes) {
        const uint32_t at = position_;
        const uint32_t value = Value(bytes);
        // Only 4-byte values reach the callback; a 16-bit address prints as four digits.
        return bytes == 4 ? Value32(value, at, 4) : Hex(value, 4);
    }

    std::string Immediate(char size) {
        const int bytes = size == 'v' ? operandSize_ : Bytes(size);
        if (bytes == 4) return AddressValue(4);
        // Narrow immediates print unsigned and are not sign-extended: 6A FF gives "push    $FF".
        return Hex(Value(bytes), 2 * bytes);
    }

    std::string Relative(char size) {
        const int bytes = size == 'b' ? 1 : operandSize_;
        const uint32_t at = position_;
        const uint32_t raw = Value(bytes);
        const int32_t displacement = bytes == 1 ? static_cast<int8_t>(raw)
                                     : bytes == 2 ? static_cast<int16_t>(raw)
                                                  : static_cast<int32_t>(raw);
        // Every J operand ends its template, so position_ is now the end of the instruction. EB FE
        // at 0x401000 gives 0x401002 - 2, printed as "$00401000".
        uint32_t target = address_ + position_ + displacement;
        if (operandSize_ == 2) target &= 0xFFFF;  // the processor cuts EIP to IP
        return Value32(target, at, bytes);
    }

    std::string FarPointer() {
        // The offset is read into a local first because its bytes come before the 2-byte selector.
        // 9A 78 56 34 12 00 10 prints "$1000:$12345678".
        const std::string offset = AddressValue(operandSize_);
        return Hex(Value(2), 4) + ":" + offset;
    }

    std::string MemoryPrefix(char size) const {
        std::string text;
        if (sizeMark_) {
            switch (Bytes(size)) {
            case 1: text = "byte ptr "; break;
            case 2: text = "word ptr "; break;
            case 4: text = "dword ptr "; break;
            case 8: text = "qword ptr "; break;
            case 10: text = "tbyte ptr "; break;
            default: break;
            }
        }
        // A segment override appears on every memory operand, after any size word: "dword ptr
        // fs:[eax]".
        if (!segment_.empty()) text += segment_ + ":";
        return text;
    }

    std::string Memory(char size) {
        const std::string prefix = MemoryPrefix(size);
        return prefix + "[" + (addressSize_ == 4 ? Address32() : Address16()) + "]";
    }

    std::string Address32() {
        const unsigned mod = Mod(), rm = RM();
        std::string text;
        bool absolute = false;
        // rm 4 means a SIB byte follows. Index 4 means no index, and base 5 under mod 0 means a
        // 32-bit address takes the place of a base. So 8B 04 8D 00 10 40 00 gives "mov
        // eax,[ecx*4+$00401000]".
        if (rm == 4) {
            const uint8_t sib = SIB();
            const unsigned base = sib & 7, index = (sib >> 3) & 7, scale = sib >> 6;
            absolute = mod == 0 && base == 5;
            if (!absolute) text = kRegisters32[base];
            if (index != 4) {
                if (!text.empty()) text += "+";
                text += kRegisters32[index];
                if (scale) text += "*" + std::to_string(1u << scale);
            }
        } else if (mod == 0 && rm == 5) {
            absolute = true;
        } else {
            text = kRegisters32[rm];
        }
        if (absolute) return text + (text.empty() ? "" : "+") + AddressValue(4);
        // 8B 45 F8 gives "mov     eax,[ebp-$08]".
        if (mod == 1) return text + SignedHex(static_cast<int8_t>(Byte()), 2);
        if (mod == 2) {
            const uint32_t at = position_;
            const auto displacement = static_cast<int32_t>(Value(4));
            // Negative displacements are printed as signed offsets and skip the callback; only
            // non-negative ones go through it.
            if (displacement < 0) return text + SignedHex(displacement, 8);
            return text + "+" + Value32(static_cast<uint32_t>(displacement), at, 4);
        }
        return text;
    }

    std::string Address16() {
        const unsigned mod = Mod(), rm = RM();
        // mod 0 with rm 6 is a bare 16-bit address, not [bp].
        if (mod == 0 && rm == 6) return Hex(Value(2), 4);
        const std::string base = kBases16[rm];
        if (mod == 1) return base + SignedHex(static_cast<int8_t>(Byte()), 2);
        if (mod == 2) return base + SignedHex(static_cast<int16_t>(Value(2)), 4);
        return base;
    }

    uint8_t SIB() {
        if (sib_ < 0) sib_ = Byte();
        return static_cast<uint8_t>(sib_);
    }

    std::span<const uint8_t> code_;
    uint32_t address_;
    // This is a reference to TDisAsm's OnValue, valid because the decoder lives only inside one
    // Disassemble call.
    const TDisAsmValueEvent& onValue_;
    uint32_t position_ = 0;
    bool failed_ = false;
    // Both sizes are 4 bytes unless a 66 or 67 prefix set them to 2.
    int operandSize_ = 4;
    int addressSize_ = 4;
    std::string segment_;
    std::string prefix_;
    // -1 until the byte is read; the same holds for sib_.
    int modrm_ = -1;
    int sib_ = -1;
    // Set by "@m" and cleared after the first memory-capable operand.
    bool sizeMark_ = false;
    std::string line_;
};

}  // namespace

std::string TDisAsm::Disassemble(std::span<const uint8_t> code, uint32_t address, uint32_t& size) const {
    return InstructionDecoder(code, address, OnValue).Run(size);
}

std::string TDisAsm::Disassemble(const void* address, uint32_t& size) const {
    // At most 15 bytes are read, and only their readable prefix, so a decoder that reaches
    // unreadable memory fails instead of faulting. The address is cut to 32 bits for the output.
    return Disassemble(ReadableBytes(address, kMaxLength), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address)),
                       size);
}

}  // namespace crashreport
