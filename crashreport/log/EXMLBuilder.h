#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace crashreport {

class TXMLItem;

// Owned elements, in the order they were added.
class TXMLItems {
public:
    TXMLItems() = default;
    TXMLItems(const TXMLItems&) = delete;
    TXMLItems& operator=(const TXMLItems&) = delete;

    // A new element at the end.
    TXMLItem& Add(std::string name);

    size_t Count() const { return items_.size(); }
    TXMLItem& operator[](size_t index) const { return *items_.at(index); }

private:
    friend class TXMLItem;
    std::vector<std::unique_ptr<TXMLItem>> items_;
};

// An element of the report's XML: name, attributes, text and children,
// printed as indented lines (CR LF). Attribute values are escaped; the text
// is written as it stands, so it must already be XML.
class TXMLItem {
public:
    explicit TXMLItem(std::string name) : Name(std::move(name)) {}
    TXMLItem(const TXMLItem&) = delete;
    TXMLItem& operator=(const TXMLItem&) = delete;

    // Appends ` name="value"`, in the order of the calls.
    void AddAttribute(std::string_view name, std::string_view value);
    // A new child at the end of the children.
    TXMLItem& AddChild(std::string name);

    std::string GetXML() const;

    std::string Name;
    std::string Text;
    std::string Indent;

    const std::string& Attributes() const { return attributes_; }
    const TXMLItems& Children() const { return children_; }
    TXMLItem* Parent() const { return parent_; }

private:
    void Print(std::string& out, const std::string& indent) const;

    std::string attributes_;
    TXMLItems children_;
    TXMLItem* parent_ = nullptr;
};

// An attribute value (UTF-8) as XML 1.0 takes it: '"', '&', '\'', '<', '>',
// tab, CR, LF and DEL as "&#NNN;" (three decimal digits); the other control
// characters 0-31, which XML cannot hold at all, as their control pictures
// U+2400-U+241F, so the text stays readable; everything else as it stands.
std::string EscapeXMLAttribute(std::string_view value);
// Control pictures back to the control characters they stand for: what a
// reader of the XML does to get the value that was written.
std::string ControlPicturesToControls(std::string_view value);

}  // namespace crashreport
