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

// An attribute value with every byte 0-31, '"', '&', '\'', '<', '>' and
// 127-255 written as "&#NNN;" (three decimal digits); code page 936 text is
// escaped byte by byte.
std::string EscapeXMLAttribute(std::string_view value);

}  // namespace crashreport
