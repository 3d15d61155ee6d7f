/*
 * Wraps the MSXML DOM parser: it creates configured documents, loads them from files or texts,
 * saves them, and reads or changes their nodes. Both loads create a document when none is held and
 * end in LoadResult, which turns the parser's answer into an HRESULT, a stored error text and, for
 * a refused document, a trace line. Strings enter COM as counted BSTRs and come back by their
 * counted length. Several lookups answer S_FALSE for "nothing there", which SUCCEEDED accepts, so
 * callers compare with S_OK or test the pointer.
 */
#include "XmlDoc.h"

#include "TextEscape.h"
#include "framework/Result.h"
#include "framework/Trace.h"

#include <shlwapi.h>

#include <atomic>

const IID kIidXmlDomDocument = {0x2933BF81, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidXmlDomDocument2 = {0x2933BF95, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidXmlDomNode = {0x2933BF80, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidXmlDomNodeList = {0x2933BF82, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidXmlDomElement = {0x2933BF86, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidXmlDomParseError = {0x3EFAA426, 0x272F, 0x11D2, {0x83, 0x6F, 0x00, 0x00, 0xF8, 0x7A, 0x77, 0x82}};

namespace {

// Allocates by length, so a null character inside the string does not cut it short. An empty
// string still gives a real, zero-length BSTR, which is why a null result can only mean that
// memory ran out.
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
    // The string is allocated before the variant is touched, so a failed allocation leaves `out`
    // as it was. Once the type is VT_BSTR, the variant owns the string.
    VARIANT* v = out.Put();
    v->vt = VT_BSTR;
    v->bstrVal = b;
    return S_OK;
}

// COM treats a null BSTR as an empty string, so null is no error here.
std::wstring FromBstr(BSTR b)
{
    return b ? std::wstring(b, ::SysStringLen(b)) : std::wstring();
}

// The encoding an XML declaration at the start names, or empty.
std::wstring DeclaredEncoding(const std::wstring& start)
{
    if (start.compare(0, 5, L"<?xml") != 0) {
        return std::wstring();
    }
    // With `<?xml version="1.0" encoding="UTF-8"?>`, `at` is 20, the opening quote 29 and the
    // closing quote 35, which gives the five characters from 30 on. A match behind the closing
    // `?>` belongs to the document's content and does not count. The callers pass only the
    // beginning of a document, so the `?>` may be absent.
    const size_t end = start.find(L"?>");
    const size_t at = start.find(L"encoding", 0);
    if (at == std::wstring::npos || (end != std::wstring::npos && at > end)) {
        return std::wstring();
    }
    const size_t quote = start.find_first_of(L"\"'", at);
    if (quote == std::wstring::npos) {
        return std::wstring();
    }
    // The value ends at the same kind of quote that opened it, as XML allows either. A value cut
    // off by the end of the text counts as not declared.
    const size_t close = start.find(start[quote], quote + 1);
    return close == std::wstring::npos ? std::wstring() : start.substr(quote + 1, close - quote - 1);
}

// How the first bytes of a document read: a byte-order mark, the declaration's encoding, or the bytes.
std::wstring FirstBytesEncoding(const unsigned char* b, size_t n)
{
    if (n == 0) {
        return L"no bytes at all";
    }
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        return L"UTF-8 with a byte-order mark";
    }
    // The UTF-32LE mark FF FE 00 00 begins with the UTF-16LE mark FF FE, so this test has to come
    // before the two-byte one, or such a file would be reported as UTF-16LE.
    if (n >= 4 && b[0] == 0xFF && b[1] == 0xFE && b[2] == 0 && b[3] == 0) {
        return L"UTF-32LE with a byte-order mark";
    }
    if (n >= 4 && b[0] == 0 && b[1] == 0 && b[2] == 0xFE && b[3] == 0xFF) {
        return L"UTF-32BE with a byte-order mark";
    }
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE) {
        return L"UTF-16LE with a byte-order mark";
    }
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF) {
        return L"UTF-16BE with a byte-order mark";
    }
    if (n >= 4 && b[0] == '<' && b[1] == 0 && b[2] == '?' && b[3] == 0) {
        return L"UTF-16LE without a byte-order mark";
    }
    if (n >= 4 && b[0] == 0 && b[1] == '<' && b[2] == 0 && b[3] == '?') {
        return L"UTF-16BE without a byte-order mark";
    }
    // Each byte becomes one wide character, which is enough to find the ASCII letters of a
    // declaration. UTF-16 declarations, with their zero bytes in between, were answered above.
    const std::wstring start(b, b + n);
    const std::wstring declared = DeclaredEncoding(start);
    if (!declared.empty()) {
        return L"declared " + declared;
    }
    if (start.compare(0, 5, L"<?xml") == 0) {
        return L"a declaration without an encoding (UTF-8)";
    }
    wchar_t text[48];
    // Bytes beyond a short file are shown as 00: a file holding only 41 reads "41 00 00 00". The
    // longest result is 39 characters, so it fits the buffer.
    swprintf(text, 48, L"no declaration, first bytes %02X %02X %02X %02X", b[0], n > 1 ? b[1] : 0, n > 2 ? b[2] : 0,
             n > 3 ? b[3] : 0);
    return text;
}

// What the program knows of a file the parser refused without a reason: its size and how its bytes begin.
std::wstring DescribeFile(const std::wstring& path)
{
    // Sharing for writing lets a file be described while another program has it open for writing.
    fw::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size = {};
    if (!file || !::GetFileSizeEx(file.get(), &size)) {
        return L"the file cannot be read (error " + std::to_wstring(::GetLastError()) + L")";
    }
    unsigned char start[256];
    DWORD read = 0;
    if (!::ReadFile(file.get(), start, sizeof(start), &read, nullptr)) {
        // A failed read still reports the size, followed by the wording for no bytes. Only `read`
        // bytes of the buffer are ever looked at, as the rest is not initialised.
        read = 0;
    }
    return std::to_wstring(size.QuadPart) + L" bytes, " + FirstBytesEncoding(start, read);
}

std::wstring DescribeText(const std::wstring& text)
{
    const std::wstring declared = DeclaredEncoding(text.substr(0, 256));
    return declared.empty() ? std::wstring(L"no encoding declared") : L"declared " + declared;
}

// Shared by the documents of the whole process, which may load on different threads; hence the
// atomic.
std::atomic<bool> g_noReasonTold{false};

// Wine's parser fails some documents without a reason or a place ("error", line 0, position 0).
bool IsNoReason(const std::wstring& why, long line, long position)
{
    return why.empty() || (line == 0 && position == 0 && (why == L"error" || why == L"Error"));
}

} // namespace

HRESULT CXmlDoc::Create(const XmlDocOptions& options)
{
    // The ProgID's class is looked up once for the process: the answer does not change while a program runs,
    // and the pages of one dialog alone make a handful of documents.
    static const CLSID kDocumentClass = [] {
        CLSID found = {};
        return SUCCEEDED(::CLSIDFromProgID(L"Msxml2.DOMDocument", &found)) ? found : CLSID{};
    }();
    // A failed lookup leaves the cached id empty. It is then repeated on each call, so that the
    // caller gets the real failure code and a parser registered later can still be found.
    CLSID clsid = kDocumentClass;
    if (clsid == CLSID{}) {
        RETURN_IF_FAILED(::CLSIDFromProgID(L"Msxml2.DOMDocument", &clsid));
    }
    // The document is configured in a local pointer and stored only at the end. When a step fails,
    // the document held before stays in place, and a half-configured one is never kept.
    fw::ComPtr<IXMLDOMDocument2> doc;
    RETURN_IF_FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kIidXmlDomDocument2, doc.PutVoid()));
    // Loading must be synchronous: LoadResult asks for the parse error directly after the load
    // returns.
    RETURN_IF_FAILED(doc->put_async(VARIANT_FALSE));
    RETURN_IF_FAILED(doc->put_validateOnParse(options.validateOnParse ? VARIANT_TRUE : VARIANT_FALSE));
    RETURN_IF_FAILED(doc->put_resolveExternals(options.resolveExternals ? VARIANT_TRUE : VARIANT_FALSE));
    if (options.xpath) {
        fw::ScopedBstr name(L"SelectionLanguage");
        fw::ScopedVariant value;
        RETURN_IF_FAILED(MakeBstrVariant(L"XPath", value));
        // The constructor cannot return an error, so a null string is the sign that its allocation
        // failed.
        RETURN_HR_IF(E_OUTOFMEMORY, !name.Get());
        RETURN_IF_FAILED(doc->setProperty(name.Get(), value.Get()));
    }
    m_doc = std::move(doc);
    return S_OK;
}

// Creates with the default options, which validate and resolve externals. Whoever wants
// kXmlFromOutside has to call Create with it before the first load; a document already held keeps
// its options.
HRESULT CXmlDoc::EnsureCreated()
{
    return m_doc ? S_OK : Create();
}

// Sorts a load into three outcomes: the call itself failed and `hr` is passed on, the document was
// loaded, or the parser refused it and its parse error is read. At most one of `file` and `text`
// is set; it tells what can be described when the parser is silent.
HRESULT CXmlDoc::LoadResult(HRESULT hr, VARIANT_BOOL loaded, const std::wstring& source, const std::wstring* file,
                            const std::wstring* text) const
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
    // Each value that cannot be fetched falls back to 0, so a parser that gives nothing at all
    // ends up in the IsNoReason branch.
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
    if (file) {
        // A file that is not there is no document the parser refused: the caller knows whether that matters.
        const DWORD attributes = ::GetFileAttributesW(file->c_str());
        // The error code is taken at once, before another call can replace it. It has a meaning
        // only when the attributes came back invalid. A missing file returns before the trace
        // below.
        const DWORD missing = ::GetLastError();
        if (attributes == INVALID_FILE_ATTRIBUTES &&
            (missing == ERROR_FILE_NOT_FOUND || missing == ERROR_PATH_NOT_FOUND)) {
            m_lastLoadError = L"the file does not exist";
            return HRESULT_FROM_WIN32(missing);
        }
    }
    std::wstring why = FromBstr(reason.Get());
    // The parser's reasons can end in a line break. Trimming keeps the trace on one line and lets
    // IsNoReason compare the bare word.
    while (!why.empty() && (why.back() == L'\r' || why.back() == L'\n' || why.back() == L' ')) {
        why.pop_back();
    }
    wchar_t where[96];
    if (IsNoReason(why, line, position)) {
        // What the parser does not say is said once; each failure names what is known of the document instead.
        if (!g_noReasonTold.exchange(true)) {
            fw::Trace(L"xml", L"the XML parser gives no reason and no place for the documents it refuses (as under "
                              L"Wine); a refused document is described by its size and how it begins");
        }
        swprintf(where, 96, L", code 0x%08lX", static_cast<unsigned long>(code));
        m_lastLoadError = L"no reason given (" +
                          (file   ? DescribeFile(*file)
                           : text ? DescribeText(*text)
                                  : std::wstring(L"no more known")) +
                          where + L")";
    } else {
        swprintf(where, 96, L" (line %ld, position %ld, code 0x%08lX)", line, position,
                 static_cast<unsigned long>(code));
        m_lastLoadError = why + where;
    }
    fw::Trace(L"xml", L"load of " + source + L" failed: " + m_lastLoadError);
    // A code that is itself a success value, such as the 0 of an unread code, becomes E_FAIL;
    // otherwise a refused document could look loaded to a caller that tests SUCCEEDED.
    return FAILED(code) ? code : E_FAIL;
}

// A failure from the stream load is handed on as S_FALSE, because LoadResult returns early on a
// failed `hr` and would then neither read the parser's reason nor describe the file.
HRESULT CXmlDoc::LoadFile(const std::wstring& path)
{
    RETURN_IF_FAILED(EnsureCreated());
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // The bytes through a file stream: a load by name goes through a URL moniker, which under Wine costs
    // about 2 ms a file more. A file that cannot be opened goes the named way, which reports why.
    fw::ComPtr<IStream> stream;
    if (SUCCEEDED(::SHCreateStreamOnFileEx(path.c_str(), STGM_READ | STGM_SHARE_DENY_NONE, FILE_ATTRIBUTE_NORMAL, FALSE,
                                           nullptr, stream.Put()))) {
        // A plain VARIANT that borrows the stream: no reference is added and it must not be
        // cleared, since the ComPtr releases the stream itself.
        VARIANT source;
        ::VariantInit(&source);
        source.vt = VT_UNKNOWN;
        source.punkVal = stream.Get();
        HRESULT hr = m_doc->load(source, &loaded);
        // A stream the parser refuses fails where a named file gives S_FALSE: both are a refused document.
        return LoadResult(FAILED(hr) && loaded != VARIANT_TRUE ? S_FALSE : hr, loaded, path, &path, nullptr);
    }
    fw::ScopedVariant source;
    RETURN_IF_FAILED(MakeBstrVariant(path, source));
    HRESULT hr = m_doc->load(source.Get(), &loaded);
    return LoadResult(hr, loaded, path, &path, nullptr);
}

// The limit is inclusive: 1048576 bytes are loaded, 1048577 are refused. A refusal does not touch
// `doc`, so its document and its LastLoadError stay what they were.
HRESULT LoadDataFile(CXmlDoc& doc, const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        // The size comes in two 32-bit halves. Without the high one, a file of 4 GB and 10 bytes
        // would count as 10 bytes and pass.
        const ULONGLONG size = (ULONGLONG(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        if (size > kMaxDataFileBytes) {
            fw::Trace(L"xml", L"load of " + path + L" refused: the file has " + std::to_wstring(size) +
                                  L" bytes, more than the " + std::to_wstring(kMaxDataFileBytes) +
                                  L" a settings document may have");
            return kDataFileTooLarge;
        }
    }
    // A file whose size cannot be read goes to the load, which says why it cannot be had.
    return doc.LoadFile(path);
}

HRESULT CXmlDoc::LoadXml(const std::wstring& text)
{
    RETURN_IF_FAILED(EnsureCreated());
    fw::ScopedBstr source;
    RETURN_IF_FAILED(MakeBstr(text, source));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    HRESULT hr = m_doc->loadXML(source.Get(), &loaded);
    std::wstring what = L"a text of " + std::to_wstring(text.size()) + L" characters";
    // The length only adds a hint to the trace; the load has been tried all the same, and its
    // result decides.
    if (text.size() > kXmlTextLoadLimit) {
        what += L", above the " + std::to_wstring(kXmlTextLoadLimit) + L" that the parser takes from a text";
    }
    return LoadResult(hr, loaded, what, nullptr, &text);
}

HRESULT CXmlDoc::Save(const std::wstring& path) const
{
    RETURN_HR_IF(E_UNEXPECTED, !m_doc);
    fw::ScopedVariant target;
    RETURN_IF_FAILED(MakeBstrVariant(path, target));
    HRESULT hr = m_doc->save(target.Get());
    // Any success code other than S_OK becomes E_FAIL, so a caller testing FAILED does not take an
    // incomplete save for a good one.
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

// `node` is emptied before `base` is used. A caller stepping down the tree therefore needs a
// second pointer that keeps `base` alive, and must not pass the same one for both.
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
    // The list is counted first and handed over last, so a failing count leaves `nodes` null. With
    // no match the caller gets S_FALSE and a valid empty list, which it can walk without a test.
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

// The comparison with S_OK matters, as SelectXmlNode answers S_FALSE for no match. A node that
// exists but has no text gives true and an empty string, which tells it apart from a missing one.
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
    // A missing attribute comes back as S_FALSE with a null variant, so both the result and the
    // type are tested. An attribute that is present but empty still gives true.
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
    // The BSTR is held raw here, so it is copied first and then freed by hand.
    std::wstring text = name ? name : L"";
    ::SysFreeString(name);
    return text;
}

// Each entry holds its own reference. A failing step to the next sibling ends the walk, and the
// elements found so far are returned without a sign that the list is incomplete.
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
        // The next sibling goes into its own pointer, so that `child` stays referenced while it is
        // being called.
        fw::ComPtr<IXMLDOMNode> next;
        if (FAILED(child->get_nextSibling(next.Put()))) {
            break;
        }
        child = std::move(next);
    }
    return elements;
}

namespace testhooks {
void ForgetXmlNoReasonNote()
{
    g_noReasonTold = false;
}
} // namespace testhooks
