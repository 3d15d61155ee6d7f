/*
 * Adds text and element nodes to an MSXML tree. Both append functions get the parent's document
 * through OwnerOf, have it create the node and then attach that node, because a created node
 * belongs to no place in the tree until it is appended. A failing step ends the call with its
 * HRESULT.
 */
#include "PhotoXml.h"

#include "base/XmlDoc.h"

namespace {

// A document node is its own owner; every other node has one.
HRESULT OwnerOf(IXMLDOMNode* parent, fw::ComPtr<IXMLDOMDocument>& doc)
{
    if (!parent) {
        return E_POINTER;
    }
    if (SUCCEEDED(parent->QueryInterface(kIidXmlDomDocument, doc.PutVoid())) && doc) {
        return S_OK;
    }
    // A document node reports a null owner with a success code, hence the query above. Turning any
    // null owner into E_FAIL lets callers use doc after checking only the HRESULT.
    HRESULT hr = parent->get_ownerDocument(doc.Put());
    return FAILED(hr) ? hr : (doc ? S_OK : E_FAIL);
}

} // namespace

HRESULT AppendPhotoText(IXMLDOMNode* parent, const wchar_t* text)
{
    fw::ComPtr<IXMLDOMDocument> doc;
    HRESULT hr = OwnerOf(parent, doc);
    if (FAILED(hr)) {
        return hr;
    }
    fw::ScopedBstr value(text);
    fw::ComPtr<IXMLDOMText> node;
    if (FAILED(hr = doc->createTextNode(value.Get(), node.Put()))) {
        return hr;
    }
    fw::ComPtr<IXMLDOMNode> appended;
    return parent->appendChild(node.Get(), appended.Put());
}

HRESULT AppendPhotoElement(IXMLDOMNode* parent, const wchar_t* name, fw::ComPtr<IXMLDOMElement>& element)
{
    element.Reset();
    fw::ComPtr<IXMLDOMDocument> doc;
    HRESULT hr = OwnerOf(parent, doc);
    if (FAILED(hr)) {
        return hr;
    }
    fw::ScopedBstr tag(name);
    fw::ComPtr<IXMLDOMElement> made;
    if (FAILED(hr = doc->createElement(tag.Get(), made.Put()))) {
        return hr;
    }
    fw::ComPtr<IXMLDOMNode> appended;
    if (FAILED(hr = parent->appendChild(made.Get(), appended.Put()))) {
        return hr;
    }
    // Handed over only once attached: after any failure the caller holds null, not a node outside
    // the tree.
    element = std::move(made);
    return S_OK;
}

fw::ComPtr<IXMLDOMElement> AsPhotoElement(IXMLDOMNode* node)
{
    fw::ComPtr<IXMLDOMElement> element;
    if (node) {
        (void)node->QueryInterface(kIidXmlDomElement, element.PutVoid());
    }
    return element;
}
