/*
 * Serves the control's late-bound calls: names are looked up in a small table, and calls arrive by
 * id with their arguments turned into strings before anything acts on them. Setting the movie
 * hands its path to LoadMovie. Variable and label calls share one path: they are logged, passed to
 * the board when the movie draws one, and kept for the script and its reactions. Their order
 * matters, since a label picks up the value of the variable set before it.
 */
#include "FlashControl.h"

#include "CallLog.h"
#include "FlashStandinIds.h"

#include "base/TextCompare.h"
#include "framework/ComServer.h"
#include "framework/TickCount.h"

#include <cwctype>

namespace flash {
namespace {

// A row here only makes a name resolvable. Its id also needs a case in InvokeMember, or calls with
// it end in DISP_E_MEMBERNOTFOUND.
struct Member {
    const wchar_t* name;
    DISPID id;
};
constexpr Member kMembers[] = {
    {L"Movie", kDispMovie},
    {L"FlashVersion", kDispFlashVersion},
    {L"SetVariable", kDispSetVariable},
    {L"TCallLabel", kDispTCallLabel},
};

// FLASH_STANDIN_VERSION: decimal or 0x-hex; "none" (or anything unreadable) means no version.
bool ReadFlashVersion(LONG* version)
{
    std::wstring text = EnvironmentValue(L"FLASH_STANDIN_VERSION");
    // Blanks at both ends are dropped, so text made of blanks alone counts as empty and gives the
    // default version.
    while (!text.empty() && std::iswspace(text.back())) {
        text.pop_back();
    }
    size_t start = 0;
    while (start < text.size() && std::iswspace(text[start])) {
        ++start;
    }
    text.erase(0, start);
    if (text.empty()) {
        *version = kDefaultFlashVersion;
        return true;
    }
    int base = 10;
    size_t pos = 0;
    // The prefix counts only with something after it: a bare 0x is read as decimal and refused at
    // the x. 0xA0000 and 655360 give the same version, with 10 in the high word.
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        base = 16;
        pos = 2;
    }
    unsigned long long value = 0;
    for (; pos < text.size(); ++pos) {
        wchar_t c = text[pos];
        unsigned digit = 0;
        if (c >= L'0' && c <= L'9') {
            digit = static_cast<unsigned>(c - L'0');
        } else if (base == 16 && c >= L'a' && c <= L'f') {
            digit = static_cast<unsigned>(c - L'a' + 10);
        } else if (base == 16 && c >= L'A' && c <= L'F') {
            digit = static_cast<unsigned>(c - L'A' + 10);
        } else {
            return false;
        }
        value = value * static_cast<unsigned>(base) + digit;
        // Checked after each digit, so the 64-bit value can't wrap however long the text is.
        // Values above 0x7FFFFFFF pass and turn negative as a LONG: 0xFFFFFFFF becomes -1.
        if (value > 0xFFFFFFFFull) {
            return false;
        }
    }
    *version = static_cast<LONG>(static_cast<ULONG>(value));
    return true;
}

// Callers may pass other types than strings: a VT_I4 of 5 arrives as the text 5. A failed
// conversion is reported as a type mismatch, whatever its own code was.
HRESULT ArgAsString(const VARIANT& arg, std::wstring* out)
{
    fw::ScopedVariant text;
    HRESULT hr = ::VariantChangeType(text.Put(), const_cast<VARIANT*>(&arg), 0, VT_BSTR);
    if (FAILED(hr)) {
        return DISP_E_TYPEMISMATCH;
    }
    // A null BSTR is a valid empty string. Taking the length from SysStringLen also keeps text
    // after an embedded null character.
    BSTR value = text.Get().bstrVal;
    out->assign(value ? value : L"", ::SysStringLen(value));
    return S_OK;
}

// Positional arguments in natural order; named ones are refused.
HRESULT ReadStringArgs(const DISPPARAMS* params, UINT expected, std::vector<std::wstring>* args, UINT* argError)
{
    if (params->cNamedArgs != 0) {
        return DISP_E_NONAMEDARGS;
    }
    if (params->cArgs != expected) {
        return DISP_E_BADPARAMCOUNT;
    }
    args->resize(expected);
    for (UINT i = 0; i < expected; ++i) {
        // Automation stores arguments last to first. With two expected, the first one is in slot 1
        // and the second in slot 0.
        UINT slot = expected - 1 - i;
        HRESULT hr = ArgAsString(params->rgvarg[slot], &(*args)[i]);
        if (FAILED(hr)) {
            // The caller expects the index within rgvarg, so the slot is reported and not the
            // natural position.
            if (argError) {
                *argError = slot;
            }
            return hr;
        }
    }
    return S_OK;
}

} // namespace

STDMETHODIMP FlashControl::GetTypeInfoCount(UINT* count)
{
    if (!count) {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}

STDMETHODIMP FlashControl::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (!info) {
        return E_POINTER;
    }
    *info = nullptr;
    return DISP_E_BADINDEX;
}

STDMETHODIMP FlashControl::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (!::IsEqualIID(iid, IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    if (!names || !ids) {
        return E_POINTER;
    }
    HRESULT hr = S_OK;
    // Names after the first would be argument names, so their ids stay DISPID_UNKNOWN and the
    // whole call reports DISP_E_UNKNOWNNAME, even when the member itself was found.
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        // Only member names: none of the members takes named arguments.
        for (const Member& member : kMembers) {
            if (i == 0 && names[0] && EqualsNoCase(names[0], member.name)) {
                ids[0] = member.id;
            }
        }
        if (ids[i] == DISPID_UNKNOWN) {
            hr = DISP_E_UNKNOWNNAME;
        }
    }
    return hr;
}

STDMETHODIMP FlashControl::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                  EXCEPINFO*, UINT* argError)
{
    if (!::IsEqualIID(iid, IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    // A call without arguments may pass null; the empty set lets InvokeMember read the counts
    // without checking.
    DISPPARAMS none = {};
    return fw::ComGuard([&] { return InvokeMember(id, flags, params ? params : &none, result, argError); });
}

HRESULT FlashControl::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, UINT* argError)
{
    std::vector<std::wstring> args;
    switch (id) {
    case kDispMovie:
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            // ReadStringArgs doesn't fit here: a property put normally carries its value as a
            // named argument, DISPID_PROPERTYPUT, which that helper refuses.
            if (params->cArgs != 1) {
                return DISP_E_BADPARAMCOUNT;
            }
            std::wstring path;
            HRESULT hr = ArgAsString(params->rgvarg[0], &path);
            if (FAILED(hr)) {
                if (argError) {
                    *argError = 0;
                }
                return hr;
            }
            LoadMovie(path);
            return S_OK;
        }
        if (flags & DISPATCH_PROPERTYGET) {
            if (result) {
                ::VariantInit(result);
                // The type is set only once the string exists, so on failure the caller is left
                // with an empty variant and not a VT_BSTR without a string.
                result->bstrVal = ::SysAllocStringLen(m_movie.data(), static_cast<UINT>(m_movie.size()));
                if (!result->bstrVal) {
                    return E_OUTOFMEMORY;
                }
                result->vt = VT_BSTR;
            }
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    case kDispFlashVersion: {
        if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) {
            return DISP_E_MEMBERNOTFOUND;
        }
        if (params->cArgs != 0) {
            return DISP_E_BADPARAMCOUNT;
        }
        LONG version = 0;
        // With no version to give, the call fails as if the control had no such member.
        if (!ReadFlashVersion(&version)) {
            return DISP_E_MEMBERNOTFOUND;
        }
        if (result) {
            ::VariantInit(result);
            result->vt = VT_I4;
            result->lVal = version;
        }
        return S_OK;
    }
    case kDispSetVariable:
    case kDispTCallLabel: {
        if (!(flags & DISPATCH_METHOD)) {
            return DISP_E_MEMBERNOTFOUND;
        }
        HRESULT hr = ReadStringArgs(params, 2, &args, argError);
        if (FAILED(hr)) {
            return hr;
        }
        // Logged before the board or the reactions see the call, so the log keeps the order in
        // which calls came in.
        Log({id == kDispSetVariable ? L"SetVariable" : L"TCallLabel", args[0], args[1]});
        if (id == kDispTCallLabel) {
            m_calledLabels.insert(args[1]);
        }
        if (m_drawBoard) {
            if (id == kDispSetVariable) {
                // A variable only updates the board's state. The redraw waits for a label that
                // OnLabel answers with true.
                m_board.OnVariable(args[0], args[1]);
            } else if (m_board.OnLabel(args[0], args[1])) {
                if (args[1] == L"onPump") {
                    OnBoardChanged(kPartSpectrum);
                } else if (args[1] == L"onMusicStatusChanged") {
                    // The player's status comes every second: mostly only its position moved on.
                    const unsigned parts = MovedParts(fw::TickCount64());
                    if (parts != 0) {
                        OnBoardChanged(parts);
                    }
                } else {
                    OnBoardChanged(kPartAll);
                }
            }
        }
        if (id == kDispSetVariable) {
            m_lastVariable = args[0];
            m_lastValue = args[1];
        } else {
            // The value counts only when it was set for this target's inParam just before.
            if (m_lastVariable != args[0] + L".inParam") {
                // After a.inParam was set to 5, a label for target a keeps the 5, while a label
                // for target b goes out with an empty value.
                m_lastValue.clear();
            }
            OnLabelCalled(args[1]); // queues only: the reactions fire from the timer
        }
        if (result) {
            ::VariantInit(result);
        }
        return S_OK;
    }
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

} // namespace flash
