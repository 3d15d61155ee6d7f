#pragma once
// A document read element by element as the parser streams through it (the SAX reader of MSXML, ProgID
// "Msxml2.SAXXMLReader"), for documents from outside whose reading must end when asked: a DOM load cannot be
// stopped once it runs, this reading stops at the next element or the next 2 KB of input. External entities
// are not read. COM must be initialised.
#include <windows.h>

#include <functional>
#include <string>

#include "base/changes/CountedString.h"

// One attribute of the element, by its qualified name; false, and an empty value, when it has none.
using XmlAttributeReader = std::function<bool(const wchar_t* name, std::wstring& value)>;

class IXmlElementSink {
public:
    virtual ~IXmlElementSink() = default;
    // An element begins: its namespace (empty for none), local name and attributes. False ends the reading.
    virtual bool StartElement(const std::wstring& uri, const std::wstring& localName,
                              const XmlAttributeReader& attribute) = 0;
    virtual void EndElement() = 0;
};

// Reads the bytes of a document, telling the sink of its elements, as long as `goOn` says so (asked at every
// element and every chunk of input). S_OK when the whole document was read; E_ABORT when the sink or `goOn`
// ended the reading; another failure when the document does not parse.
[[nodiscard]] HRESULT ReadXmlElements(const ByteBuffer& bytes, IXmlElementSink& sink,
                                      const std::function<bool()>& goOn);
