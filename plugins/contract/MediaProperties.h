#pragma once
// Reading the framework's descriptors, for the plug-ins: a property counts only when the descriptor answers
// it with a value of the expected kind.
#include "KavCs.h"

namespace kavcs {

// An integer property (any integer VARIANT type, as descriptors differ in the width they store) that fits.
bool ReadLong(IKavCsMedia* media, LONG id, LONG* value);
// The same, 64 bits wide.
bool ReadLongLong(IKavCsMedia* media, LONG id, LONGLONG* value);
// A string property that holds a non-null BSTR; *value is null otherwise. The caller frees it.
bool ReadString(IKavCsMedia* media, LONG id, BSTR* value);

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

// A plug-in object's hidden window: a top-level pop-up of 10 by 10 pixels at 0,0, not visible, without
// owner or caption, of a class this module registers once with `procedure`. `param` reaches WM_NCCREATE
// and WM_CREATE as lpCreateParams.
HRESULT CreateHiddenWindow(HINSTANCE module, const wchar_t* className, WNDPROC procedure, void* param, HWND* window);

} // namespace kavcs
