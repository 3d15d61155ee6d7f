#pragma once
// Reading and writing the framework's descriptors and answering property getters, for the plug-ins: a property counts
// only when the descriptor answers it with a value of the expected kind.
#include "contracts/kavcs/KavCs.h"

namespace kavcs {

// An integer property (any integer VARIANT type, as descriptors differ in the width they store) that fits.
bool ReadLong(IKavCsMedia* media, LONG id, LONG* value);
// The same, 64 bits wide.
bool ReadLongLong(IKavCsMedia* media, LONG id, LONGLONG* value);
// A string property that holds a non-null BSTR; *value is null otherwise. The caller frees it.
bool ReadString(IKavCsMedia* media, LONG id, BSTR* value);
// The property changed to a string (a number as its digits); false when it is empty or changes to none.
bool ReadAsString(IKavCsMedia* media, LONG id, BSTR* value);

// Queries `unknown` for the converter callback and hands it out without a reference, as the contract
// keeps it; null `unknown` gives a null callback and S_OK.
HRESULT CallbackOf(IUnknown* unknown, IKavCsConverterCallback** callback);

// Calls the callback with data VT_I4 `data`; its result.
HRESULT SendConverterEvent(IKavCsConverterCallback* callback, BSTR key, LONG event, LONG state, LONG data);

// A plug-in class object's answer for its properties: 11110 (category) and 11112 (its media kind) as VT_I4,
// any other identifier `unknown`. The VARIANT is cleared to 16 zero bytes first; it must not be null.
HRESULT ClassProperty(LONG id, VARIANT* value, LONG kind, HRESULT unknown);

// The body of a plug-in's KavCsGetClassInfo: writes the outputs it is given; E_POINTER when the class
// output is missing, or the category output and `categoryRequired`.
HRESULT WriteClassInfo(const CLSID& clsid, LONG kind, bool categoryRequired, GUID* pClsid, ULONG* pCategory,
                       ULONG* pKind);

// Puts a VT_I4, VT_I2, VT_I8 or VT_BSTR value into a descriptor; the descriptor's result.
HRESULT PutLong(IKavCsMedia* media, LONG id, LONG value);
HRESULT PutShort(IKavCsMedia* media, LONG id, SHORT value);
HRESULT PutLongLong(IKavCsMedia* media, LONG id, LONGLONG value);
HRESULT PutString(IKavCsMedia* media, LONG id, const wchar_t* text);
// The same into one item of a list descriptor.
HRESULT PutItemLong(IKavCsMediaList* list, LONG index, LONG id, LONG value);

// Getter answers: the caller's VARIANT is cleared first (E_INVALIDARG for a null one).
HRESULT ClearAnswer(VARIANT* value);
HRESULT AnswerLong(VARIANT* value, LONG number);
HRESULT AnswerLongLong(VARIANT* value, LONGLONG number);
// A null text gives VT_BSTR with a null BSTR.
HRESULT AnswerString(VARIANT* value, const wchar_t* text);

// Queries `unknown` for iid and keeps the answer without a reference, as the contract keeps callbacks: the
// caller keeps the callback alive while it is set. A null `unknown` clears it (S_OK); a failed query clears it
// and is returned.
template <typename T> HRESULT KeepUnheld(IUnknown* unknown, REFIID iid, T** kept)
{
    *kept = nullptr;
    if (!unknown) {
        return S_OK;
    }
    T* found = nullptr;
    HRESULT hr = unknown->QueryInterface(iid, reinterpret_cast<void**>(&found));
    if (FAILED(hr)) {
        return hr;
    }
    if (!found) {
        return E_NOINTERFACE;
    }
    found->Release();
    *kept = found;
    return S_OK;
}

// GetAllProperties over a fixed list of ids: getter(id, VARIANT*) fills each; an id whose getter fails comes
// back empty. Arrays from the COM task allocator.
template <typename Getter>
HRESULT AnswerAllProperties(const LONG* idList, LONG n, Getter&& getter, LONG* count, LONG** ids, VARIANT** values)
{
    if (!count || !ids || !values) {
        return E_INVALIDARG;
    }
    *count = 0;
    *ids = nullptr;
    *values = nullptr;
    auto* idArray = static_cast<LONG*>(::CoTaskMemAlloc(n * sizeof(LONG)));
    auto* valueArray = static_cast<VARIANT*>(::CoTaskMemAlloc(n * sizeof(VARIANT)));
    if (!idArray || !valueArray) {
        ::CoTaskMemFree(idArray);
        ::CoTaskMemFree(valueArray);
        return E_OUTOFMEMORY;
    }
    for (LONG i = 0; i < n; ++i) {
        idArray[i] = idList[i];
        ::VariantInit(&valueArray[i]);
        if (FAILED(getter(idList[i], &valueArray[i]))) {
            ::VariantClear(&valueArray[i]);
        }
    }
    *count = n;
    *ids = idArray;
    *values = valueArray;
    return S_OK;
}

} // namespace kavcs
