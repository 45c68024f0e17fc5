/*
 * Reads an XML file through MSXML's DOM and looks up text under its root. The constructor makes a
 * synchronous DOM document, LoadFromFile loads into it and throws with the parser's reason, and
 * ChildText searches the root's direct children. Bstr owns each string handed to or taken from
 * COM, and Check turns a failed HRESULT into a Win32Error.
 */
#include "framework/XmlDocument.h"

#include "framework/CodePage.h"
#include "framework/Win32Error.h"

#include <oleauto.h>

#include <stdexcept>

using Microsoft::WRL::ComPtr;

namespace framework {
namespace {

// DOM3 from msxml3.dll: present on every Windows since XP and in Wine.
const CLSID kDomDocument30 = {0xf5078f32, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};

// Owns one BSTR and frees it on destruction; SysFreeString accepts null, so an empty Bstr is fine.
// Out() must only be used while the Bstr is empty, or the held string leaks.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const std::wstring& text) : value_(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { SysFreeString(value_); }
    BSTR* Out() { return &value_; }
    BSTR get() const { return value_; }
    std::wstring str() const { return value_ ? std::wstring(value_, SysStringLen(value_)) : std::wstring(); }

private:
    BSTR value_ = nullptr;
};

void Check(HRESULT result, const char* call) {
    // The HRESULT itself becomes the error code.
    if (FAILED(result)) throw Win32Error(call, "XML document", static_cast<DWORD>(result));
}

}  // namespace

TXMLDocument::TXMLDocument() {
    Check(CoCreateInstance(kDomDocument30, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                           reinterpret_cast<void**>(document_.GetAddressOf())),
          "CoCreateInstance(MSXML DOMDocument)");
    // Set to synchronous, so load returns only once the file is parsed.
    Check(document_->put_async(VARIANT_FALSE), "IXMLDOMDocument::put_async");
}

void TXMLDocument::LoadFromFile(const std::wstring& path) {
    Bstr source(path);
    VARIANT location;
    VariantInit(&location);
    location.vt = VT_BSTR;
    // The VARIANT borrows source's string and is not cleared, because source frees it.
    location.bstrVal = source.get();
    VARIANT_BOOL loaded = VARIANT_FALSE;
    Check(document_->load(location, &loaded), "IXMLDOMDocument::load");
    // A file that fails to load or parse does not make the call fail, so the flag is checked as
    // well.
    if (loaded == VARIANT_TRUE) return;

    // This text is kept when the parser gives no reason; otherwise it is replaced by the parser's
    // reason, with trailing CR and LF trimmed.
    std::string reason = "cannot be parsed";
    ComPtr<IXMLDOMParseError> error;
    Bstr text;
    if (SUCCEEDED(document_->get_parseError(&error)) && error && SUCCEEDED(error->get_reason(text.Out())) &&
        text.get()) {
        reason = WideToUtf8(text.str());
        while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
    }
    throw std::runtime_error("XML document " + WideToUtf8(path) + ": " + reason);
}

std::wstring TXMLDocument::ChildText(std::wstring_view name) const {
    ComPtr<IXMLDOMElement> root;
    // Any failure along the way gives empty text, the same result as a missing child.
    if (FAILED(document_->get_documentElement(&root)) || !root) return {};
    ComPtr<IXMLDOMNode> child;
    if (FAILED(root->get_firstChild(&child))) return {};
    while (child) {
        DOMNodeType type;
        Bstr nodeName;
        // Text, comment and other non-element nodes are skipped. The name must match nodeName
        // exactly, prefix and case included.
        if (SUCCEEDED(child->get_nodeType(&type)) && type == NODE_ELEMENT &&
            SUCCEEDED(child->get_nodeName(nodeName.Out())) && nodeName.str() == name) {
            Bstr text;
            if (FAILED(child->get_text(text.Out()))) return {};
            // get_text joins the text of all the element's descendants.
            return text.str();
        }
        ComPtr<IXMLDOMNode> next;
        if (FAILED(child->get_nextSibling(&next))) break;
        child = std::move(next);
    }
    return {};
}

}  // namespace framework
