#pragma once

#include <array>
#include <cstddef>

namespace crashreport::disasm {

// Instruction templates after the IA-32 opcode maps: a mnemonic, one blank,
// then operands; the disassembler pads the mnemonic to 8 characters.
//
// Operand codes: "#" + addressing letter + size letter ("#Jbj": J takes "j"
// for a jump or "c" for a call after its size).
//   A far pointer in the instruction   C control register (reg field)
//   D debug register (reg field)       E register or memory (r/m field)
//   G general register (reg field)     I immediate
//   J relative branch target           M memory only (r/m field)
//   O memory offset without ModRM      P MMX register (reg field)
//   Q MMX register or memory (r/m)     R register of the r/m field
//   S segment register (reg field)
// Sizes: b byte, w word, d doubleword, q quadword, t ten bytes, s six
// bytes, v operand size, p far pointer, a bound pair.
//
// Control codes, leading a template, that lead to another one:
//   @c2 two-byte map; @ca..@ch x87 table of D8..DF; @ga..@gy group by the reg
//   field; @pc @pd @pe @pf @pg @ps segment override; @pl lock, @pn repne,
//   @pr rep; @so operand-size prefix; @sa address-size prefix.
// Codes printed inside a template:
//   @e<letters> "e<letters>" at operand size 4, "<letters>" at 2;
//   @o2 @o4 @o8 the size letter of a string instruction (b w d q) by
//   operand size; @m writes the next memory operand with its size
//   ("dword ptr "); @v<a>/<b> the rest of the template is <a> at operand
//   size 4, <b> at 2.
// A template starting "%c" is shown as a data declaration with the decoded
// text as comment. An empty template is an unknown opcode.

using TemplateMap = std::array<const char*, 256>;
using GroupTable = std::array<const char*, 8>;

extern const TemplateMap kOneByteMap;
extern const TemplateMap kTwoByteMap;
// Indexed by the letter after "@g" ('a' = 0).
extern const std::array<GroupTable, 25> kGroups;
// x87 escapes D8..DF: by the reg field for memory operands, by the low six
// bits of ModRM for register operands.
extern const std::array<GroupTable, 8> kX87Memory;
extern const std::array<std::array<const char*, 64>, 8> kX87Register;

}  // namespace crashreport::disasm
