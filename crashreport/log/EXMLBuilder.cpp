/*
 * Builds the report's XML as a tree of TXMLItem elements, each owning its children through a
 * TXMLItems list of heap-held elements, so the references that Add and AddChild return stay valid
 * when more siblings are added. An attribute value is escaped once, when AddAttribute appends it
 * to a ready-made attribute string. GetXML then prints the tree recursively, starting at the
 * root's own Indent and adding two blanks per level.
 */
#include "crashreport/log/EXMLBuilder.h"

namespace crashreport {
namespace {

// Always three zero-padded digits: '&' (38) gives "&#038;", tab (9) "&#009;" and DEL "&#127;".
// Only the listed codes, all at most 127, reach here.
void AppendCharacterReference(std::string& out, unsigned char code) {
    out += "&#";
    out += static_cast<char>('0' + code / 100);
    out += static_cast<char>('0' + code / 10 % 10);
    out += static_cast<char>('0' + code % 10);
    out += ';';
}

}  // namespace

TXMLItem& TXMLItems::Add(std::string name) {
    items_.push_back(std::make_unique<TXMLItem>(std::move(name)));
    return *items_.back();
}

std::string EscapeXMLAttribute(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (char c : value) {
        const auto code = static_cast<unsigned char>(c);
        if (code == '\t' || code == '\n' || code == '\r' || code == '"' || code == '&' || code == '\'' ||
            code == '<' || code == '>' || code == 127) {
            AppendCharacterReference(result, code);
        } else if (code < 32) {
            // XML 1.0 has no place for these even as references; the
            // control picture of the character stands for it instead.
            result += "\xE2\x90";
            // The code goes into the third UTF-8 byte, so 0x01 becomes E2 90 81.
            result += static_cast<char>(0x80 + code);
        } else {
            result += c;
        }
    }
    return result;
}

std::string ControlPicturesToControls(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const auto next = [&](size_t k) { return static_cast<unsigned char>(value[i + k]); };
        // The i + 2 bound keeps the three-byte look-ahead inside the view. Third bytes 80..9F are
        // exactly the 32 pictures that EscapeXMLAttribute writes, so E2 90 8A turns back into LF.
        if (i + 2 < value.size() && next(0) == 0xE2 && next(1) == 0x90 && next(2) >= 0x80 && next(2) < 0xA0) {
            result += static_cast<char>(next(2) - 0x80);
            i += 2;
        } else {
            result += value[i];
        }
    }
    return result;
}

void TXMLItem::AddAttribute(std::string_view name, std::string_view value) {
    attributes_ += ' ';
    attributes_ += name;
    attributes_ += "=\"";
    attributes_ += EscapeXMLAttribute(value);
    attributes_ += '"';
}

TXMLItem& TXMLItem::AddChild(std::string name) {
    TXMLItem& child = children_.Add(std::move(name));
    // The child lives on the heap and its parent can be neither copied nor moved, so this back
    // pointer stays valid as long as the parent does.
    child.parent_ = this;
    return child;
}

std::string TXMLItem::GetXML() const {
    std::string out;
    Print(out, Indent);
    return out;
}

// Children are printed with their parent's indent plus two blanks,
// whatever their own Indent says.
void TXMLItem::Print(std::string& out, const std::string& indent) const {
    out += indent;
    out += '<';
    out += Name;
    out += attributes_;
    // An element with neither text nor children closes itself. One with only text stays on one
    // line. Children put the closing tag on its own line at the parent's indent: "<a>", then "
    // <b/>", then "</a>".
    if (Text.empty() && children_.Count() == 0) {
        out += "/>\r\n";
        return;
    }
    out += '>';
    out += Text;
    if (children_.Count() > 0) {
        out += "\r\n";
        for (const auto& child : children_.items_) child->Print(out, indent + "  ");
        out += indent;
    }
    out += "</";
    out += Name;
    out += ">\r\n";
}

}  // namespace crashreport
