/*
 * Runs feeds through an XSLT style sheet that is kept between calls. Transform and TransformInto
 * both begin with Start, which has Refresh bring the held sheet up to date and then makes a
 * processor for this one feed. Without a processor they fall back to the feed document's own
 * transform methods and the plain sheet document. The lock covers the shared sheet, template and
 * file details; the transform itself runs after it is released, so one slow feed does not hold up
 * the others.
 */
#include "modules/feeds/FeedStyleSheet.h"

#include "base/XmlDoc.h"
#include "framework/Result.h"
#include "framework/Trace.h"

namespace {

// The toolchain declares these ids but has no library that defines them.
const IID kIidXslTemplate = {0x2933BF93, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
const IID kIidXslProcessor = {0x2933BF92, 0x7B36, 0x11D2, {0xB2, 0x0E, 0x00, 0xC0, 0x4F, 0x98, 0x3E, 0x60}};
constexpr const wchar_t* kTraceContext = L"feeds";

template <typename T> HRESULT CreateByProgId(const wchar_t* progId, const IID& iid, fw::ComPtr<T>& object)
{
    CLSID clsid;
    RETURN_IF_FAILED(::CLSIDFromProgID(progId, &clsid));
    return ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, object.PutVoid());
}

} // namespace

// C++ guards the initialisation of a local static, so several workers may make the first call at
// once.
CFeedStyleSheet& CFeedStyleSheet::Instance()
{
    // Never destroyed: COM is gone by the time static objects are, and the sheet must not be released then.
    static CFeedStyleSheet* sheet = new CFeedStyleSheet();
    return *sheet;
}

// The held sheet is current when path, size and last write time all match; otherwise it is loaded
// and compiled anew.
HRESULT CFeedStyleSheet::Refresh(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        m_sheet.Reset();
        m_template.Reset();
        return HRESULT_FROM_WIN32(::GetLastError());
    }
    const ULONGLONG size = (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (m_sheet && path == m_path && size == m_size && ::CompareFileTime(&data.ftLastWriteTime, &m_written) == 0) {
        return S_OK;
    }
    // Dropped before the load, so that a failure below leaves no sheet held and the next call
    // tries again.
    m_sheet.Reset();
    m_template.Reset();
    // COM may unload the library when the worker's apartment ends: the sheet held here keeps it loaded.
    static HMODULE pinned = ::LoadLibraryW(L"msxml3.dll");
    (void)pinned;

    // A template takes a free-threaded document; the sheet is our own installed file, not one from outside.
    fw::ComPtr<IXMLDOMDocument2> sheet;
    RETURN_IF_FAILED(CreateByProgId(L"Msxml2.FreeThreadedDOMDocument", kIidXmlDomDocument2, sheet));
    // With a synchronous load the document is complete, or known to have failed, when load
    // returns.
    RETURN_IF_FAILED(sheet->put_async(VARIANT_FALSE));
    fw::ScopedVariant source;
    VARIANT* v = source.Put();
    // The type is set only once the string exists, so the variant stays empty when the allocation
    // fails.
    v->bstrVal = ::SysAllocStringLen(path.c_str(), static_cast<UINT>(path.size()));
    RETURN_HR_IF(E_OUTOFMEMORY, !v->bstrVal);
    v->vt = VT_BSTR;
    VARIANT_BOOL loaded = VARIANT_FALSE;
    RETURN_IF_FAILED(sheet->load(source.Get(), &loaded));
    // A file that does not parse makes load return S_FALSE, which is no failure code; the flag
    // tells.
    RETURN_HR_IF(E_FAIL, loaded != VARIANT_TRUE);

    fw::ComPtr<IXSLTemplate> compiled;
    if (FAILED(CreateByProgId(L"Msxml2.XSLTemplate", kIidXslTemplate, compiled)) ||
        FAILED(compiled->putref_stylesheet(sheet.Get()))) {
        fw::Trace(kTraceContext, L"no style sheet template; each feed is transformed with the sheet document");
        compiled.Reset();
    }
    // The members change together and only after a successful load, so path, size and time
    // describe the sheet held.
    m_sheet = std::move(sheet);
    m_template = std::move(compiled);
    m_path = path;
    m_size = size;
    m_written = data.ftLastWriteTime;
    return S_OK;
}

HRESULT CFeedStyleSheet::Start(IXMLDOMDocument2* feed, const std::wstring& path, fw::ComPtr<IXSLProcessor>& processor,
                               fw::ComPtr<IXMLDOMDocument2>& sheet)
{
    RETURN_HR_IF(E_POINTER, feed == nullptr);
    {
        // The caller's own reference to the sheet, taken under the lock, keeps it alive if another
        // worker's Refresh replaces it meanwhile.
        std::lock_guard<std::mutex> guard(m_lock);
        RETURN_IF_FAILED(Refresh(path));
        if (!m_template || FAILED(m_template->createProcessor(processor.Put()))) {
            processor.Reset();
        }
        sheet = m_sheet;
    }
    if (processor) {
        // A plain VARIANT that borrows the caller's reference: no AddRef is made, so it must not
        // be cleared.
        VARIANT input;
        ::VariantInit(&input);
        input.vt = VT_UNKNOWN;
        input.punkVal = feed;
        RETURN_IF_FAILED(processor->put_input(input));
    }
    return S_OK;
}

HRESULT CFeedStyleSheet::Transform(IXMLDOMDocument2* feed, const std::wstring& path, std::wstring& text)
{
    text.clear();
    fw::ComPtr<IXSLProcessor> processor;
    fw::ComPtr<IXMLDOMDocument2> sheet;
    RETURN_IF_FAILED(Start(feed, path, processor, sheet));
    if (!processor) {
        fw::ScopedBstr output;
        RETURN_IF_FAILED(feed->transformNode(sheet.Get(), output.Put()));
        if (output.Get()) {
            text.assign(output.Get(), ::SysStringLen(output.Get()));
        }
        return S_OK;
    }
    VARIANT_BOOL done = VARIANT_FALSE;
    RETURN_IF_FAILED(processor->transform(&done));
    fw::ScopedVariant output;
    RETURN_IF_FAILED(processor->get_output(output.Put()));
    // With no output set beforehand the processor collects its result as a string; any other type
    // leaves `text` empty.
    if (output.Get().vt == VT_BSTR && output.Get().bstrVal) {
        text.assign(output.Get().bstrVal, ::SysStringLen(output.Get().bstrVal));
    }
    return S_OK;
}

HRESULT CFeedStyleSheet::TransformInto(IXMLDOMDocument2* feed, const std::wstring& path, IXMLDOMDocument2* into)
{
    RETURN_HR_IF(E_POINTER, into == nullptr);
    fw::ComPtr<IXSLProcessor> processor;
    fw::ComPtr<IXMLDOMDocument2> sheet;
    RETURN_IF_FAILED(Start(feed, path, processor, sheet));
    VARIANT output;
    ::VariantInit(&output);
    // Borrowed like the input in Start, so it is not cleared either.
    output.vt = VT_UNKNOWN;
    output.punkVal = into;
    if (!processor) {
        return feed->transformNodeToObject(sheet.Get(), output);
    }
    // The output must be set before the transform, which writes to it as it runs.
    RETURN_IF_FAILED(processor->put_output(output));
    VARIANT_BOOL done = VARIANT_FALSE;
    return processor->transform(&done);
}
