/*
 * Creates the plug-in's class object and, through it, file objects and players for the sound
 * device. Make starts the handler manager before a caller can see the object, and GetObject and
 * GetConverter pass that same manager to what they build. Both null the output, check the
 * pointers, set up the new object and only then query it for the requested interface. Readers and
 * writers are refused, and opening or closing the class changes nothing.
 */
#include "VltFileClass.h"

#include "VltFileIds.h"
#include "VltFileObject.h"
#include "VltPlayer.h"

#include "framework/Handles.h"
#include "plugins/kit/MediaProperties.h"

namespace vltfile {

const fw::QiEntry CVltFileClass::kQiTable[] = {FW_QI_ENTRY(CVltFileClass, IKavCsClass, IID_IKavCsClass), FW_QI_END};

namespace {

// Runs ahead of the argument checks, so the caller finds null in its output even when a different
// argument is the one refused. ppv itself may still be null at that point.
void ClearOut(void** ppv)
{
    if (ppv) {
        *ppv = nullptr;
    }
}

} // namespace

HRESULT CVltFileClass::Create(REFIID iid, void** out)
{
    return Make(nullptr, iid, out);
}

HRESULT CVltFileClass::CreateAggregated(IUnknown* outer, void** out)
{
    return Make(outer, IID_IUnknown, out);
}

HRESULT CVltFileClass::Make(IUnknown* outer, REFIID iid, void** out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    return fw::ComGuard([&]() -> HRESULT {
        auto* object = new CVltFileClass();
        // The creation reference, held through the object's own IUnknown: the start runs before an outer
        // object counts for it.
        fw::ComPtr<IUnknown> own;
        own.Attach(object->OwnUnknown());
        HRESULT hr = object->m_manager.Start();
        // Returning here lets `own` drop the creation reference, so a class object whose tables
        // did not start is never handed out.
        if (FAILED(hr)) {
            return hr;
        }
        // An aggregated object gives its outer object the inner IUnknown itself, and Detach moves
        // the creation reference along with it. Without an outer object the query below adds the
        // caller's reference and `own` releases the first; if that query fails, the object goes
        // away.
        if (outer) {
            object->AggregateInto(outer);
            *out = own.Detach();
            return S_OK;
        }
        return own->QueryInterface(iid, out);
    });
}

STDMETHODIMP CVltFileClass::OpenClass(LONG)
{
    return S_OK;
}

STDMETHODIMP CVltFileClass::CloseClass()
{
    return S_OK;
}

STDMETHODIMP CVltFileClass::GetProperty(LONG id, VARIANT* value)
{
    // ClassProperty writes to the VARIANT unconditionally, so null has to be stopped here.
    if (!value) {
        return E_POINTER;
    }
    return kavcs::ClassProperty(id, value, kavcs::kKindFile, E_FAIL);
}

STDMETHODIMP CVltFileClass::GetObject(const GUID*, IKavCsMedia* source, const GUID* riidObject, void** ppv)
{
    ClearOut(ppv);
    if (!source || !ppv || !riidObject) {
        return E_POINTER;
    }
    return fw::ComGuard([&]() -> HRESULT {
        fw::ComPtr<CVltFileObject> object;
        object.Attach(new CVltFileObject());
        HRESULT hr = object->SetUp(m_manager, source);
        if (FAILED(hr)) {
            return hr;
        }
        return object->QueryInterface(*riidObject, ppv);
    });
}

STDMETHODIMP CVltFileClass::GetConverter(const GUID* riidSource, IKavCsMedia* source, const GUID* riidDestination,
                                         IKavCsMedia* destination, const GUID* riidConverter, void** ppv)
{
    ClearOut(ppv);
    if (!source || !destination) {
        return E_POINTER;
    }
    if (!ppv || !riidConverter) {
        return E_POINTER;
    }
    return fw::ComGuard([&]() -> HRESULT {
        fw::ScopedVariant kind;
        HRESULT hr = destination->GetProperty(kavcs::kPropMediaKind, kind.Put());
        if (FAILED(hr)) {
            return hr;
        }
        if (kind.Get().lVal != kavcs::kKindSoundDevice) { // the type is not looked at
            return KAVCS_E_UNSUPPORTED;
        }
        fw::ScopedVariant read;
        // A source that fails to answer this property is accepted. One that does answer must name
        // this class in a string; any other type is treated as empty text and refused.
        if (SUCCEEDED(source->GetProperty(kavcs::kPropOwnerClass, read.Put()))) {
            CLSID clsid = GUID_NULL;
            const wchar_t* text = read.Get().vt == VT_BSTR && read.Get().bstrVal ? read.Get().bstrVal : L"";
            if (FAILED(::CLSIDFromString(text, &clsid)) || !::IsEqualCLSID(clsid, kClsidVltFileClass)) {
                return KAVCS_E_UNSUPPORTED;
            }
        }
        fw::ComPtr<CVltPlayer> player;
        hr = CVltPlayer::Create(player);
        if (FAILED(hr)) {
            return hr;
        }
        // Set-up comes before the query, so a failure frees the player while *ppv is still null.
        hr = player->SetUp(m_manager, riidSource, source, riidDestination, destination);
        if (FAILED(hr)) {
            return hr;
        }
        return player->QueryInterface(*riidConverter, ppv);
    });
}

STDMETHODIMP CVltFileClass::GetReader(const GUID*, IKavCsMedia*, const GUID*, void** ppv)
{
    ClearOut(ppv);
    return E_FAIL;
}

STDMETHODIMP CVltFileClass::GetWriter(const GUID*, IKavCsMedia*, const GUID*, void** ppv)
{
    ClearOut(ppv);
    // This code differs from the E_FAIL of GetReader, so merging the two methods would change what
    // callers see.
    return KAVCS_E_UNSUPPORTED;
}

} // namespace vltfile
