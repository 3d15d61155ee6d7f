#pragma once
// A small helper over an "Msxml2.DOMDocument": creation with the options every document of the suite
// needs, load and save, XPath selection below a node and node texts. COM must be initialised.
#include <windows.h>
#include <msxml2.h>

#include <string>
#include <vector>

#include "framework/Handles.h"

// The toolchain declares these ids but has no library that defines them.
extern const IID kIidXmlDomDocument;
extern const IID kIidXmlDomDocument2;
extern const IID kIidXmlDomNode;
extern const IID kIidXmlDomNodeList;
extern const IID kIidXmlDomElement;
extern const IID kIidXmlDomParseError;

// The parser under Wine refuses a text (not a file) above this many characters, with no reason of its own;
// a file of the same document loads.
constexpr size_t kXmlTextLoadLimit = 10000000;

struct XmlDocOptions {
    // Queried documents take XPath; MSXML3 defaults to XSLPattern.
    bool xpath = true;
    bool validateOnParse = true;
    bool resolveExternals = true;
};
// Documents that come from outside (downloads, imports): no DTD validation, no external entities,
// so that a document cannot make the parser read local files or reach other hosts.
constexpr XmlDocOptions kXmlFromOutside{true, false, false};

class CXmlDoc {
public:
    CXmlDoc() = default;
    CXmlDoc(const CXmlDoc&) = delete;
    CXmlDoc& operator=(const CXmlDoc&) = delete;

    // A new, empty document (synchronous loading). Replaces any document held.
    [[nodiscard]] HRESULT Create(const XmlDocOptions& options = XmlDocOptions());
    // S_OK when the document was loaded and parsed; otherwise a failure (the parser's code when it has
    // one), never S_FALSE, and the parser's reason, line and position in the trace. Create is called first
    // when no document is held.
    [[nodiscard]] HRESULT LoadFile(const std::wstring& path);
    [[nodiscard]] HRESULT LoadXml(const std::wstring& text);
    [[nodiscard]] HRESULT Save(const std::wstring& path) const;

    // Why the last load failed: the parser's reason, line and position, or that it gave none and what is known
    // instead; empty after a load that succeeded.
    const std::wstring& LastLoadError() const { return m_lastLoadError; }

    // The root element; S_FALSE and null when the document has none.
    [[nodiscard]] HRESULT Root(fw::ComPtr<IXMLDOMElement>& root) const;

    IXMLDOMDocument2* Get() const { return m_doc.Get(); }
    // Trades documents with `other` (a document made beside this one takes its place).
    void Swap(CXmlDoc& other) noexcept
    {
        m_doc.Swap(other.m_doc);
        m_lastLoadError.swap(other.m_lastLoadError);
    }
    explicit operator bool() const { return static_cast<bool>(m_doc); }

private:
    [[nodiscard]] HRESULT EnsureCreated();
    // A load that failed is traced with the parser's reason, line and position; where the parser gives no
    // reason, with what is known of the file (its size, how its first bytes are encoded) or of the text.
    [[nodiscard]] HRESULT LoadResult(HRESULT hr, VARIANT_BOOL loaded, const std::wstring& source,
                                     const std::wstring* file, const std::wstring* text) const;

    fw::ComPtr<IXMLDOMDocument2> m_doc;
    mutable std::wstring m_lastLoadError;
};

// A module's settings document (its data.xml) as the settings program and the movie write it is a few
// kilobytes; a file above this is damaged, and is refused by its size before the parser would spend seconds on
// it on the thread that asked.
constexpr ULONGLONG kMaxDataFileBytes = 1024 * 1024;
// What LoadDataFile answers for a file above kMaxDataFileBytes: HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE).
constexpr HRESULT kDataFileTooLarge = static_cast<HRESULT>(0x800700DFL);
// Loads a settings document as CXmlDoc::LoadFile does, but refuses a file above kMaxDataFileBytes with
// kDataFileTooLarge and a trace line, without parsing it.
[[nodiscard]] HRESULT LoadDataFile(CXmlDoc& doc, const std::wstring& path);

// XPath selection below `base` (a document, an element, any node). S_FALSE when nothing matches (a null
// node, an empty list); a failure for a bad expression or a null base.
[[nodiscard]] HRESULT SelectXmlNode(IXMLDOMNode* base, const std::wstring& xpath, fw::ComPtr<IXMLDOMNode>& node);
[[nodiscard]] HRESULT SelectXmlNodes(IXMLDOMNode* base, const std::wstring& xpath, fw::ComPtr<IXMLDOMNodeList>& nodes);
// The text of a node and all its descendants; empty when it cannot be read.
[[nodiscard]] HRESULT GetXmlNodeText(IXMLDOMNode* node, std::wstring& text);
// Replaces the node's children with one text node. This setter and SetXmlAttribute leave out the code points
// that XML cannot carry (DropXmlForbidden): a file saved from the document stays well-formed whatever outside
// text went into it.
[[nodiscard]] HRESULT SetXmlNodeText(IXMLDOMNode* node, const std::wstring& text);
// The markup of a node (of the whole document when given the document).
[[nodiscard]] HRESULT GetXmlNodeXml(IXMLDOMNode* node, std::wstring& xml);
// The text of the first node that `xpath` selects below `base`; false, and empty text, when nothing matches or
// the text cannot be read.
bool SelectXmlText(IXMLDOMNode* base, const std::wstring& xpath, std::wstring& text);
// The value of the element's attribute; false, and an empty value, when the element is null or has no such
// attribute.
bool GetXmlAttribute(IXMLDOMElement* element, const std::wstring& name, std::wstring& value);
[[nodiscard]] HRESULT SetXmlAttribute(IXMLDOMElement* element, const std::wstring& name, const std::wstring& value);
// The node's name; empty when it has none.
std::wstring GetXmlNodeName(IXMLDOMNode* node);
// The element children of a node, in document order (text, comments and the like passed over).
std::vector<fw::ComPtr<IXMLDOMNode>> XmlElementChildren(IXMLDOMNode* node);

namespace testhooks {
// The next load that fails without a reason says again that the parser gives none.
void ForgetXmlNoReasonNote();
} // namespace testhooks
