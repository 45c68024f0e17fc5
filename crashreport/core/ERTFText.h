#pragma once

#include <functional>
#include <string>
#include <string_view>

// The report texts of the crash dialog's General and Assembler pages as RTF
// for the rich-edit controls: one font, a fixed colour table, and colour
// commands chosen line by line from the text's own shape.
namespace crashreport {

struct TRTFFont {
    int charset = 0;   // a Windows character set (134 for GB2312)
    std::string name;  // the face name
    int pointSize = 8;
};

// The document's start: "{\rtf1...", the font and colour tables.
std::string RTFHeader(const TRTFFont& font);

// The General page. The first line (the title) is bold; a caption (a line
// ending in ":" that does not start with a blank) bold; a line starting
// with "-" in the caption colour; in a "key: value" line the key, the
// value's first word and the rest each get their colour.
std::string GeneralTextToRTF(std::string_view text, const TRTFFont& font);

// The Assembler page. A line starting with ";" (a procedure's name and
// source line) is bold; in a code line the address, the instruction and
// the comment after its first ";" each get their colour.
std::string AssemblerTextToRTF(std::string_view text, const TRTFFont& font);

// The width of a text in the dialog's font, in twips.
using TRTFTextWidth = std::function<int(std::string_view text)>;

// The CPU page: the captions bold, the rules as one short rule per block,
// and the register pairs, the stack slots and the memory dump in columns at
// tab stops measured with `textWidth` (register names and the dump's
// addresses and characters each in their colour).
std::string CPUTextToRTF(std::string_view text, const TRTFFont& font, const TRTFTextWidth& textWidth);

}  // namespace crashreport
