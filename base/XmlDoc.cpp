#include "XmlDoc.h"

#include "TextEscape.h"
#include "framework/Result.h"
#include "framework/Trace.h"

const IID kIidXmlDomDocument = {0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidXmlDomDocument2 = {0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidXmlDomNode = {0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidXmlDomNodeList = {0x2933BF82, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidXmlDomElement = {0x2933BF86, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidXmlDomParseError = {0x3EFAA426, 0x272F, 0x11D2, {0x83, 0x6F, 0x00, 0x00, 0xF8, 0x7A, 0x77, 0x82}};

namespace {

HRESULT MakeBstr(const std::wstring& s, fw::ScopedBstr& out)
{
    BSTR b = ::SysAllocStringLen(s.c_str(), static_cast<UINT>(s.size()));
    if (!b) {
        return E_OUTOFMEMORY;
    }
    *out.Put() = b;
    return S_OK;
}

HRESULT MakeBstrVariant(const std::wstring& s, fw::ScopedVariant& out)
{
    BSTR b = ::SysAllocStringLen(s.c_str(), static_cast<UINT>(s.size()));
    if (!b) {
        return E_OUTOFMEMORY;
    }
    VARIANT* v = out.Put();
    v->vt = VT_BSTR;
    v->bstrVal = b;
    return S_OK;
}

std::wstring FromBstr(BSTR b)
{
    return b ? std::wstring(b, ::SysStringLen(b)) : std::wstring();
}

} // namespace

HRESULT CXmlDoc::Create(const XmlDocOptions& options)
{
    CLSID clsid;
    RETURN_IF_FAILED(::CLSIDFromProgID(L"Msxml2.DOMDocument", &clsid));
    fw::ComPtr<IXMLDOMDocument2> doc;
    RETURN_IF_FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kIidXmlDomDocument2, doc.PutVoid()));
    RETURN_IF_FAILED(doc->put_async(VARIANT_FALSE));
    RETURN_IF_FAILED(doc->put_validateOnParse(options.validateOnParse ? VARIANT_TRUE : VARIANT_FALSE));
    RETURN_IF_FAILED(doc->put_resolveExternals(options.resolveExternals ? VARIANT_TRUE : VARIANT_FALSE));
    if (options.xpath) {
        fw::ScopedBstr name(L"SelectionLanguage");
        fw::ScopedVariant value;
        RETURN_IF_FAILED(MakeBstrVariant(L"XPath", value));
        RETURN_HR_IF(E_OUTOFMEMORY, !name.Get());
        RETURN_IF_FAILED(doc->setProperty(name.Get(), value.Get()));
    }
    m_doc = std::move(doc);
    return S_OK;
}

HRESULT CXmlDoc::EnsureCreated()
{
    return m_doc ? S_OK : Create();
}

HRESULT CXmlDoc::LoadResult(HRESULT hr, VARIANT_BOOL loaded, const std::wstring& source) const
{
    m_lastLoadError.clear();
    if (FAILED(hr)) {
        fw::TraceHr(L"xml", L"load of " + source, hr);
        m_lastLoadError = L"the load failed";
        return hr;
    }
    if (loaded == VARIANT_TRUE) {
        return S_OK;
    }
    // A parse failure comes back as S_FALSE; report the parser's own code where it has one, and its reason.
    fw::ComPtr<IXMLDOMParseError> error;
    long code = 0;
    long line = 0;
    long position = 0;
    fw::ScopedBstr reason;
    if (SUCCEEDED(m_doc->get_parseError(error.Put())) && error) {
        if (FAILED(error->get_errorCode(&code))) {
            code = 0;
        }
        if (FAILED(error->get_line(&line))) {
            line = 0;
        }
        if (FAILED(error->get_linepos(&position))) {
            position = 0;
        }
        if (FAILED(error->get_reason(reason.Put()))) {
            reason.Put();
        }
    }
    std::wstring why = FromBstr(reason.Get());
    while (!why.empty() && (why.back() == L'\r' || why.back() == L'\n' || why.back() == L' ')) {
        why.pop_back();
    }
    wchar_t where[96];
    swprintf(where, 96, L" (line %ld, position %ld, code 0x%08lX)", line, position, static_cast<unsigned long>(code));
    m_lastLoadError = (why.empty() ? L"no reason given" : why) + where;
    fw::Trace(L"xml", L"load of " + source + L" failed: " + m_lastLoadError);
    return FAILED(code) ? code : E_FAIL;
}

HRESULT CXmlDoc::LoadFile(const std::wstring& path)
{
    RETURN_IF_FAILED(EnsureCreated());
    fw::ScopedVariant source;
    RETURN_IF_FAILED(MakeBstrVariant(path, source));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    HRESULT hr = m_doc->load(source.Get(), &loaded);
    return LoadResult(hr, loaded, path);
}

HRESULT CXmlDoc::LoadXml(const std::wstring& text)
{
    RETURN_IF_FAILED(EnsureCreated());
    fw::ScopedBstr source;
    RETURN_IF_FAILED(MakeBstr(text, source));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    HRESULT hr = m_doc->loadXML(source.Get(), &loaded);
    std::wstring what = L"a text of " + std::to_wstring(text.size()) + L" characters";
    if (text.size() > kXmlTextLoadLimit) {
        what += L", above the " + std::to_wstring(kXmlTextLoadLimit) + L" that the parser takes from a text";
    }
    return LoadResult(hr, loaded, what);
}

HRESULT CXmlDoc::Save(const std::wstring& path) const
{
    RETURN_HR_IF(E_UNEXPECTED, !m_doc);
    fw::ScopedVariant target;
    RETURN_IF_FAILED(MakeBstrVariant(path, target));
    HRESULT hr = m_doc->save(target.Get());
    return hr == S_OK ? S_OK : (FAILED(hr) ? hr : E_FAIL);
}

HRESULT CXmlDoc::Root(fw::ComPtr<IXMLDOMElement>& root) const
{
    root.Reset();
    RETURN_HR_IF(E_UNEXPECTED, !m_doc);
    HRESULT hr = m_doc->get_documentElement(root.Put());
    if (FAILED(hr)) {
        return hr;
    }
    return root ? S_OK : S_FALSE;
}

HRESULT SelectXmlNode(IXMLDOMNode* base, const std::wstring& xpath, fw::ComPtr<IXMLDOMNode>& node)
{
    node.Reset();
    RETURN_HR_IF(E_POINTER, !base);
    fw::ScopedBstr query;
    RETURN_IF_FAILED(MakeBstr(xpath, query));
    HRESULT hr = base->selectSingleNode(query.Get(), node.Put());
    if (FAILED(hr)) {
        node.Reset();
        return hr;
    }
    return node ? S_OK : S_FALSE;
}

HRESULT SelectXmlNodes(IXMLDOMNode* base, const std::wstring& xpath, fw::ComPtr<IXMLDOMNodeList>& nodes)
{
    nodes.Reset();
    RETURN_HR_IF(E_POINTER, !base);
    fw::ScopedBstr query;
    RETURN_IF_FAILED(MakeBstr(xpath, query));
    fw::ComPtr<IXMLDOMNodeList> list;
    RETURN_IF_FAILED(base->selectNodes(query.Get(), list.Put()));
    RETURN_HR_IF(E_FAIL, !list);
    long count = 0;
    RETURN_IF_FAILED(list->get_length(&count));
    nodes = std::move(list);
    return count > 0 ? S_OK : S_FALSE;
}

HRESULT GetXmlNodeText(IXMLDOMNode* node, std::wstring& text)
{
    text.clear();
    RETURN_HR_IF(E_POINTER, !node);
    fw::ScopedBstr value;
    RETURN_IF_FAILED(node->get_text(value.Put()));
    text = FromBstr(value.Get());
    return S_OK;
}

HRESULT SetXmlNodeText(IXMLDOMNode* node, const std::wstring& text)
{
    RETURN_HR_IF(E_POINTER, !node);
    fw::ScopedBstr value;
    RETURN_IF_FAILED(MakeBstr(DropXmlForbidden(text), value));
    return node->put_text(value.Get());
}

HRESULT GetXmlNodeXml(IXMLDOMNode* node, std::wstring& xml)
{
    xml.clear();
    RETURN_HR_IF(E_POINTER, !node);
    fw::ScopedBstr value;
    RETURN_IF_FAILED(node->get_xml(value.Put()));
    xml = FromBstr(value.Get());
    return S_OK;
}

bool SelectXmlText(IXMLDOMNode* base, const std::wstring& xpath, std::wstring& text)
{
    text.clear();
    fw::ComPtr<IXMLDOMNode> node;
    return base && SelectXmlNode(base, xpath, node) == S_OK && node && SUCCEEDED(GetXmlNodeText(node.Get(), text));
}

bool GetXmlAttribute(IXMLDOMElement* element, const std::wstring& name, std::wstring& value)
{
    value.clear();
    fw::ScopedBstr attribute;
    fw::ScopedVariant text;
    if (!element || FAILED(MakeBstr(name, attribute)) || element->getAttribute(attribute.Get(), text.Put()) != S_OK ||
        text.Get().vt != VT_BSTR) {
        return false;
    }
    value = FromBstr(text.Get().bstrVal);
    return true;
}

HRESULT SetXmlAttribute(IXMLDOMElement* element, const std::wstring& name, const std::wstring& value)
{
    RETURN_HR_IF(E_POINTER, !element);
    fw::ScopedBstr attribute;
    fw::ScopedVariant text;
    RETURN_IF_FAILED(MakeBstr(name, attribute));
    RETURN_IF_FAILED(MakeBstrVariant(DropXmlForbidden(value), text));
    return element->setAttribute(attribute.Get(), text.Get());
}

std::wstring GetXmlNodeName(IXMLDOMNode* node)
{
    BSTR name = nullptr;
    if (!node || FAILED(node->get_nodeName(&name))) {
        return std::wstring();
    }
    std::wstring text = name ? name : L"";
    ::SysFreeString(name);
    return text;
}

std::vector<fw::ComPtr<IXMLDOMNode>> XmlElementChildren(IXMLDOMNode* node)
{
    std::vector<fw::ComPtr<IXMLDOMNode>> elements;
    fw::ComPtr<IXMLDOMNode> child;
    if (!node || FAILED(node->get_firstChild(child.Put()))) {
        return elements;
    }
    // Sibling steps, not the child list's items: under Wine each item is counted from the first child, which
    // made a walk over many children quadratic.
    while (child) {
        DOMNodeType type = NODE_INVALID;
        if (SUCCEEDED(child->get_nodeType(&type)) && type == NODE_ELEMENT) {
            elements.push_back(child);
        }
        fw::ComPtr<IXMLDOMNode> next;
        if (FAILED(child->get_nextSibling(next.Put()))) {
            break;
        }
        child = std::move(next);
    }
    return elements;
}
