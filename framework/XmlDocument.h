#pragma once

#include <msxml2.h>
#include <wrl/client.h>

#include <string>
#include <string_view>

namespace framework {

// An XML document read through MSXML's DOM (COM must be initialised on the
// calling thread).
class TXMLDocument {
public:
    TXMLDocument();

    // Loads and parses a file; throws with the parser's reason when the file
    // is missing or malformed.
    void LoadFromFile(const std::wstring& path);

    // Text of the root element's first child element of that name; empty
    // when there is none.
    std::wstring ChildText(std::wstring_view name) const;

private:
    Microsoft::WRL::ComPtr<IXMLDOMDocument> document_;
};

}  // namespace framework
