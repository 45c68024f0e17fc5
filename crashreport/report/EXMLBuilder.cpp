/*
 * Builds the report's XML as a tree of owned elements and prints it as text. AddChild stores a new
 * element in the parent's TXMLItems list and links it back to the parent. Attribute values are
 * escaped as they are added, and GetXML walks the tree depth first, each level two blanks deeper.
 */
#include "crashreport/report/EXMLBuilder.h"

namespace crashreport {
namespace {

bool NeedsEscape(unsigned char c) {
    return c < 32 || c == '"' || c == '&' || c == '\'' || c == '<' || c == '>' || c >= 127;
}

}  // namespace

// Each element lives in its own heap block, so the returned reference stays valid when later
// additions grow the vector.
TXMLItem& TXMLItems::Add(std::string name) {
    items_.push_back(std::make_unique<TXMLItem>(std::move(name)));
    return *items_.back();
}

std::string EscapeXMLAttribute(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    for (char c : value) {
        const auto code = static_cast<unsigned char>(c);
        if (!NeedsEscape(code)) {
            result += c;
            continue;
        }
        // Always three digits with leading zeros: '<' (60) becomes &#060; and byte 200 becomes
        // &#200;.
        result += "&#";
        result += static_cast<char>('0' + code / 100);
        result += static_cast<char>('0' + code / 10 % 10);
        result += static_cast<char>('0' + code % 10);
        result += ';';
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
    // With no text and no children the tag closes itself; with text alone the closing tag stays on
    // the same line.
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
