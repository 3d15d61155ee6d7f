/*
 * Pairs a source file with a destination sound device and hands back a converter set up with both.
 * GetConverter does this work, with IsPlayedPath judging the file by its name; requests for
 * objects, readers and writers get a null pointer and the unsupported code. Opening and closing
 * keep no state, so no method depends on an earlier call.
 */
#include "WmaFileClass.h"

#include "WmaFileConverter.h"

#include "base/TextCompare.h"
#include "framework/Handles.h"
#include "plugins/kit/MediaProperties.h"

#include <cwchar>

namespace wmafile {

const fw::QiEntry CWmaFileClass::kQiTable[] = {FW_QI_ENTRY(CWmaFileClass, IKavCsClass, IID_IKavCsClass), FW_QI_END};

namespace {

HRESULT Unsupported(void** ppv)
{
    if (ppv) {
        *ppv = nullptr;
    }
    return KAVCS_E_UNSUPPORTED;
}

} // namespace

bool IsPlayedPath(const wchar_t* path)
{
    // The comparison runs from the last dot to the end of the path: "a.wma.bak" is refused, and so
    // is "x.wma\song", whose last dot lies in a folder name.
    const wchar_t* dot = path ? std::wcsrchr(path, L'.') : nullptr;
    return dot && (EqualsNoCase(dot, L".wma") || EqualsNoCase(dot, L".asf"));
}

STDMETHODIMP CWmaFileClass::OpenClass(LONG)
{
    return S_OK;
}

STDMETHODIMP CWmaFileClass::CloseClass()
{
    return S_OK;
}

STDMETHODIMP CWmaFileClass::GetProperty(LONG id, VARIANT* value)
{
    if (!value) {
        return E_INVALIDARG;
    }
    return kavcs::ClassProperty(id, value, kavcs::kKindFile, KAVCS_E_UNSUPPORTED);
}

STDMETHODIMP CWmaFileClass::GetObject(const GUID*, IKavCsMedia*, const GUID*, void** ppv)
{
    return Unsupported(ppv);
}

STDMETHODIMP CWmaFileClass::GetConverter(const GUID*, IKavCsMedia* source, const GUID*, IKavCsMedia* destination,
                                         const GUID* riidConverter, void** ppv)
{
    if (!ppv || !riidConverter) {
        return E_INVALIDARG;
    }
    *ppv = nullptr;
    if (!source || !destination) {
        return E_POINTER;
    }
    return fw::ComGuard([&]() -> HRESULT {
        LONG kind = 0;
        // A source that does not tell its kind is let through, and the path below must then
        // qualify it. The destination has no such leeway.
        if (kavcs::ReadLong(source, kavcs::kPropMediaKind, &kind) && kind != kavcs::kKindFile) {
            return E_FAIL;
        }
        fw::ScopedBstr path;
        if (!kavcs::ReadString(source, kavcs::kPropPath, path.Put())) {
            return E_FAIL;
        }
        // kind may still hold the source's value, but the failed read short-circuits before it is
        // compared.
        if (!kavcs::ReadLong(destination, kavcs::kPropMediaKind, &kind) || kind != kavcs::kKindSoundDevice) {
            return E_FAIL;
        }
        if (!IsPlayedPath(path.Get())) {
            return E_FAIL;
        }
        fw::ComPtr<IKavCsConverter> converter;
        HRESULT hr = CWmaFileConverter::Create(IID_IKavCsConverter, converter.PutVoid());
        if (FAILED(hr)) {
            return hr;
        }
        // The class hands both over as the contract's calling order has it; a descriptor that cannot be
        // copied shows later, at OpenConverter.
        (void)converter->SetConverterSource(&IID_IKavCsMedia, source);
        (void)converter->SetConverterDestination(&IID_IKavCsMedia, destination);
        // Asked for last, so the caller receives the interface only after both descriptors were
        // offered.
        return converter->QueryInterface(*riidConverter, ppv);
    });
}

STDMETHODIMP CWmaFileClass::GetReader(const GUID*, IKavCsMedia*, const GUID*, void** ppv)
{
    return Unsupported(ppv);
}

STDMETHODIMP CWmaFileClass::GetWriter(const GUID*, IKavCsMedia*, const GUID*, void** ppv)
{
    return Unsupported(ppv);
}

} // namespace wmafile
