/*
 * Receives the media player control's events and hands play state changes to the converter. The
 * control can reach it in two ways: straight through the IWMPEvents methods, or through Invoke,
 * where Dispatch picks the handler by dispatch id after EventArgs has converted the arguments.
 * Both paths end in the same handler methods. A per-thread depth counter, raised while an event is
 * being handled, lets the converter ask through InEvent whether the control is still on the stack
 * before it destroys a window.
 */
#include "WmpEventSink.h"

#include "WmaFileConverter.h"

#include <initializer_list>

namespace wmafile {

// The converter asks the control for an IWMPEvents connection point first and for _WMPOCXEvents
// second, so the sink must answer to both. The second is a pure dispinterface with no methods
// beyond IDispatch, which is why its IID yields the IDispatch pointer.
const fw::QiEntry CWmpEventSink::kQiTable[] = {FW_QI_ENTRY(CWmpEventSink, IWMPEvents, IID_IWMPEvents),
                                               FW_QI_ENTRY(CWmpEventSink, IDispatch, IID__WMPOCXEvents),
                                               FW_QI_ENTRY(CWmpEventSink, IDispatch, IID_IDispatch), FW_QI_END};

namespace {

// A count and not a flag, because events nest: a play state change arriving through Invoke raises
// it to 1, PlayStateChange raises it to 2, and leaving that handler must bring it back to 1, not
// to "no event". It is per thread because the question is what lies on the calling thread's own
// stack.
thread_local int t_eventDepth = 0;

// Ties the count to a scope, so that an early return or an exception out of a handler still lowers
// it. A count left raised would make the converter post WM_CLOSE for windows it could destroy at
// once.
class EventDepth {
public:
    EventDepth() { ++t_eventDepth; }
    ~EventDepth() { --t_eventDepth; }
    EventDepth(const EventDepth&) = delete;
    EventDepth& operator=(const EventDepth&) = delete;
};

// An event's arguments in their natural order, each converted to the type its method takes.
class EventArgs {
public:
    // The mouse events are the widest here, with four arguments. An event with more needs a larger
    // value, or Read refuses it.
    static constexpr UINT kMax = 4;
    EventArgs()
    {
        // VariantChangeType clears its destination before writing, and the destructor clears all
        // slots, used or not, so each must start as a valid VT_EMPTY.
        for (VARIANT& v : m_values) {
            ::VariantInit(&v);
        }
    }
    // Frees the converted strings and releases the converted objects. What String and Object
    // return is therefore borrowed: a handler that wants to keep it past its own return must copy
    // the string or AddRef the object.
    ~EventArgs()
    {
        for (VARIANT& v : m_values) {
            ::VariantClear(&v);
        }
    }
    // A bitwise copy would own the same strings and objects, and both destructors would free them.
    EventArgs(const EventArgs&) = delete;
    EventArgs& operator=(const EventArgs&) = delete;

    // DISP_E_BADPARAMCOUNT when the count differs; DISP_E_TYPEMISMATCH (with *argError, in Invoke's
    // reversed numbering) when one does not convert.
    HRESULT Read(const DISPPARAMS& params, std::initializer_list<VARTYPE> types, UINT* argError)
    {
        // The count must match exactly; missing arguments are not defaulted and extra ones are not
        // ignored. A null array is accepted only when there are no arguments.
        if (params.cArgs != types.size() || types.size() > kMax || (params.cArgs && !params.rgvarg)) {
            return DISP_E_BADPARAMCOUNT;
        }
        UINT i = 0;
        for (VARTYPE type : types) {
            // DISPPARAMS stores arguments last to first. With the three of a warning event, i = 0
            // reads rgvarg[2], i = 1 reads rgvarg[1] and i = 2 reads rgvarg[0].
            UINT reversed = params.cArgs - 1 - i;
            // Converts into the object's own slot and leaves the caller's variant as it was. If a
            // later argument fails, the slots already filled are released by the destructor.
            if (FAILED(::VariantChangeType(&m_values[i], &params.rgvarg[reversed], 0, type))) {
                if (argError) {
                    *argError = reversed;
                }
                return DISP_E_TYPEMISMATCH;
            }
            ++i;
        }
        return S_OK;
    }
    // The accessors read the union without looking at the variant's type. They are valid only
    // after Read has succeeded, for an index and type that match the list given to it.
    LONG Long(UINT i) const { return m_values[i].lVal; }
    short Short(UINT i) const { return m_values[i].iVal; }
    double Double(UINT i) const { return m_values[i].dblVal; }
    VARIANT_BOOL Bool(UINT i) const { return m_values[i].boolVal; }
    BSTR String(UINT i) const { return m_values[i].bstrVal; }
    IDispatch* Object(UINT i) const { return m_values[i].pdispVal; }
    // The enumeration travels as a VT_I4, so Read must have been asked for that type.
    WMPPlaylistChangeEventType Change(UINT i) const { return static_cast<WMPPlaylistChangeEventType>(Long(i)); }

private:
    VARIANT m_values[kMax];
};

} // namespace

// Speaks for the calling thread only: an event running on another thread does not count.
bool CWmpEventSink::InEvent()
{
    return t_eventDepth > 0;
}

STDMETHODIMP CWmpEventSink::GetTypeInfoCount(UINT* count)
{
    if (!count) {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}

STDMETHODIMP CWmpEventSink::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info) {
        *info = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP CWmpEventSink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CWmpEventSink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT* result, EXCEPINFO*,
                                   UINT* argError)
{
    if (!params) {
        return E_POINTER;
    }
    // Arguments are matched by position alone, so a named one could land in the wrong place.
    if (params->cNamedArgs != 0) {
        return DISP_E_NONAMEDARGS;
    }
    // Events return no value; the caller gets an empty variant even when the dispatch below fails.
    if (result) {
        ::VariantInit(result);
    }
    return fw::ComGuard([&]() -> HRESULT {
        // Declared before the dispatch so that the count stays raised until the converted
        // arguments have been released too.
        EventDepth depth;
        return Dispatch(id, *params, argError);
    });
}

HRESULT CWmpEventSink::Dispatch(DISPID id, const DISPPARAMS& params, UINT* argError)
{
    // Lives until Dispatch returns, which keeps strings and objects valid throughout the handler
    // call.
    EventArgs a;
    auto read = [&](std::initializer_list<VARTYPE> types) { return a.Read(params, types, argError); };
    HRESULT hr = S_OK;
    switch (id) {
    case DISPID_WMPCOREEVENT_OPENSTATECHANGE:
        // The pattern of each case: the type list follows the handler's parameters in order, the
        // handler runs only if all arguments convert, and the result tells of the conversion
        // alone.
        if (SUCCEEDED(hr = read({VT_I4}))) {
            OpenStateChange(a.Long(0));
        }
        return hr;
    case DISPID_WMPCOREEVENT_STATUSCHANGE:
        // An empty list still checks the count: this event is refused if it arrives with
        // arguments.
        if (SUCCEEDED(hr = read({}))) {
            StatusChange();
        }
        return hr;
    case DISPID_WMPCOREEVENT_PLAYSTATECHANGE:
        if (SUCCEEDED(hr = read({VT_I4}))) {
            PlayStateChange(a.Long(0));
        }
        return hr;
    case DISPID_WMPCOREEVENT_AUDIOLANGUAGECHANGE:
        if (SUCCEEDED(hr = read({VT_I4}))) {
            AudioLanguageChange(a.Long(0));
        }
        return hr;
    case DISPID_WMPCOREEVENT_ENDOFSTREAM:
        if (SUCCEEDED(hr = read({VT_I4}))) {
            EndOfStream(a.Long(0));
        }
        return hr;
    case DISPID_WMPCOREEVENT_POSITIONCHANGE:
        if (SUCCEEDED(hr = read({VT_R8, VT_R8}))) {
            PositionChange(a.Double(0), a.Double(1));
        }
        return hr;
    case DISPID_WMPCOREEVENT_MARKERHIT:
        if (SUCCEEDED(hr = read({VT_I4}))) {
            MarkerHit(a.Long(0));
        }
        return hr;
    case DISPID_WMPCOREEVENT_DURATIONUNITCHANGE:
        if (SUCCEEDED(hr = read({VT_I4}))) {
            DurationUnitChange(a.Long(0));
        }
        return hr;
    case DISPID_WMPCOREEVENT_SCRIPTCOMMAND:
        if (SUCCEEDED(hr = read({VT_BSTR, VT_BSTR}))) {
            ScriptCommand(a.String(0), a.String(1));
        }
        return hr;
    case DISPID_WMPCOREEVENT_DISCONNECT:
        if (SUCCEEDED(hr = read({VT_I4}))) {
            Disconnect(a.Long(0));
        }
        return hr;
    case DISPID_WMPCOREEVENT_BUFFERING:
        if (SUCCEEDED(hr = read({VT_BOOL}))) {
            Buffering(a.Bool(0));
        }
        return hr;
    case DISPID_WMPCOREEVENT_NEWSTREAM:
        if (SUCCEEDED(hr = read({}))) {
            NewStream();
        }
        return hr;
    case DISPID_WMPCOREEVENT_ERROR:
        if (SUCCEEDED(hr = read({}))) {
            Error();
        }
        return hr;
    case DISPID_WMPCOREEVENT_WARNING:
        if (SUCCEEDED(hr = read({VT_I4, VT_I4, VT_BSTR}))) {
            Warning(a.Long(0), a.Long(1), a.String(2));
        }
        return hr;
    case DISPID_WMPCOREEVENT_CDROMMEDIACHANGE:
        if (SUCCEEDED(hr = read({VT_I4}))) {
            CdromMediaChange(a.Long(0));
        }
        return hr;
    case DISPID_WMPCOREEVENT_PLAYLISTCHANGE:
        if (SUCCEEDED(hr = read({VT_DISPATCH, VT_I4}))) {
            PlaylistChange(a.Object(0), a.Change(1));
        }
        return hr;
    case DISPID_WMPCOREEVENT_MEDIACHANGE:
        if (SUCCEEDED(hr = read({VT_DISPATCH}))) {
            MediaChange(a.Object(0));
        }
        return hr;
    case DISPID_WMPCOREEVENT_CURRENTMEDIAITEMAVAILABLE:
        if (SUCCEEDED(hr = read({VT_BSTR}))) {
            CurrentMediaItemAvailable(a.String(0));
        }
        return hr;
    case DISPID_WMPCOREEVENT_CURRENTPLAYLISTCHANGE:
        if (SUCCEEDED(hr = read({VT_I4}))) {
            CurrentPlaylistChange(a.Change(0));
        }
        return hr;
    case DISPID_WMPCOREEVENT_CURRENTPLAYLISTITEMAVAILABLE:
        if (SUCCEEDED(hr = read({VT_BSTR}))) {
            CurrentPlaylistItemAvailable(a.String(0));
        }
        return hr;
    case DISPID_WMPCOREEVENT_CURRENTITEMCHANGE:
        if (SUCCEEDED(hr = read({VT_DISPATCH}))) {
            CurrentItemChange(a.Object(0));
        }
        return hr;
    case DISPID_WMPCOREEVENT_MEDIACOLLECTIONCHANGE:
        if (SUCCEEDED(hr = read({}))) {
            MediaCollectionChange();
        }
        return hr;
    case DISPID_WMPCOREEVENT_MEDIACOLLECTIONATTRIBUTESTRINGADDED:
        if (SUCCEEDED(hr = read({VT_BSTR, VT_BSTR}))) {
            MediaCollectionAttributeStringAdded(a.String(0), a.String(1));
        }
        return hr;
    case DISPID_WMPCOREEVENT_MEDIACOLLECTIONATTRIBUTESTRINGREMOVED:
        if (SUCCEEDED(hr = read({VT_BSTR, VT_BSTR}))) {
            MediaCollectionAttributeStringRemoved(a.String(0), a.String(1));
        }
        return hr;
    case DISPID_WMPCOREEVENT_MEDIACOLLECTIONATTRIBUTESTRINGCHANGED:
        if (SUCCEEDED(hr = read({VT_BSTR, VT_BSTR, VT_BSTR}))) {
            MediaCollectionAttributeStringChanged(a.String(0), a.String(1), a.String(2));
        }
        return hr;
    case DISPID_WMPCOREEVENT_PLAYLISTCOLLECTIONCHANGE:
        if (SUCCEEDED(hr = read({}))) {
            PlaylistCollectionChange();
        }
        return hr;
    case DISPID_WMPCOREEVENT_PLAYLISTCOLLECTIONPLAYLISTADDED:
        if (SUCCEEDED(hr = read({VT_BSTR}))) {
            PlaylistCollectionPlaylistAdded(a.String(0));
        }
        return hr;
    case DISPID_WMPCOREEVENT_PLAYLISTCOLLECTIONPLAYLISTREMOVED:
        if (SUCCEEDED(hr = read({VT_BSTR}))) {
            PlaylistCollectionPlaylistRemoved(a.String(0));
        }
        return hr;
    case DISPID_WMPCOREEVENT_PLAYLISTCOLLECTIONPLAYLISTSETASDELETED:
        if (SUCCEEDED(hr = read({VT_BSTR, VT_BOOL}))) {
            PlaylistCollectionPlaylistSetAsDeleted(a.String(0), a.Bool(1));
        }
        return hr;
    case DISPID_WMPCOREEVENT_MODECHANGE:
        if (SUCCEEDED(hr = read({VT_BSTR, VT_BOOL}))) {
            ModeChange(a.String(0), a.Bool(1));
        }
        return hr;
    case DISPID_WMPCOREEVENT_MEDIAERROR:
        if (SUCCEEDED(hr = read({VT_DISPATCH}))) {
            MediaError(a.Object(0));
        }
        return hr;
    case DISPID_WMPCOREEVENT_DOMAINCHANGE:
        if (SUCCEEDED(hr = read({VT_BSTR}))) {
            DomainChange(a.String(0));
        }
        return hr;
    case DISPID_WMPCOREEVENT_OPENPLAYLISTSWITCH:
        if (SUCCEEDED(hr = read({VT_DISPATCH}))) {
            OpenPlaylistSwitch(a.Object(0));
        }
        return hr;
    case DISPID_WMPOCXEVENT_SWITCHEDTOPLAYERAPPLICATION:
        if (SUCCEEDED(hr = read({}))) {
            SwitchedToPlayerApplication();
        }
        return hr;
    case DISPID_WMPOCXEVENT_SWITCHEDTOCONTROL:
        if (SUCCEEDED(hr = read({}))) {
            SwitchedToControl();
        }
        return hr;
    case DISPID_WMPOCXEVENT_PLAYERDOCKEDSTATECHANGE:
        if (SUCCEEDED(hr = read({}))) {
            PlayerDockedStateChange();
        }
        return hr;
    case DISPID_WMPOCXEVENT_PLAYERRECONNECT:
        if (SUCCEEDED(hr = read({}))) {
            PlayerReconnect();
        }
        return hr;
    case DISPID_WMPOCXEVENT_CLICK:
        if (SUCCEEDED(hr = read({VT_I2, VT_I2, VT_I4, VT_I4}))) {
            Click(a.Short(0), a.Short(1), a.Long(2), a.Long(3));
        }
        return hr;
    case DISPID_WMPOCXEVENT_DOUBLECLICK:
        if (SUCCEEDED(hr = read({VT_I2, VT_I2, VT_I4, VT_I4}))) {
            DoubleClick(a.Short(0), a.Short(1), a.Long(2), a.Long(3));
        }
        return hr;
    case DISPID_WMPOCXEVENT_KEYDOWN:
        if (SUCCEEDED(hr = read({VT_I2, VT_I2}))) {
            KeyDown(a.Short(0), a.Short(1));
        }
        return hr;
    case DISPID_WMPOCXEVENT_KEYPRESS:
        if (SUCCEEDED(hr = read({VT_I2}))) {
            KeyPress(a.Short(0));
        }
        return hr;
    case DISPID_WMPOCXEVENT_KEYUP:
        if (SUCCEEDED(hr = read({VT_I2, VT_I2}))) {
            KeyUp(a.Short(0), a.Short(1));
        }
        return hr;
    case DISPID_WMPOCXEVENT_MOUSEDOWN:
        if (SUCCEEDED(hr = read({VT_I2, VT_I2, VT_I4, VT_I4}))) {
            MouseDown(a.Short(0), a.Short(1), a.Long(2), a.Long(3));
        }
        return hr;
    case DISPID_WMPOCXEVENT_MOUSEMOVE:
        if (SUCCEEDED(hr = read({VT_I2, VT_I2, VT_I4, VT_I4}))) {
            MouseMove(a.Short(0), a.Short(1), a.Long(2), a.Long(3));
        }
        return hr;
    case DISPID_WMPOCXEVENT_MOUSEUP:
        if (SUCCEEDED(hr = read({VT_I2, VT_I2, VT_I4, VT_I4}))) {
            MouseUp(a.Short(0), a.Short(1), a.Long(2), a.Long(3));
        }
        return hr;
    default:
        // An id without a case is reported as unknown, and its arguments are not looked at.
        return DISP_E_MEMBERNOTFOUND;
    }
}

void STDMETHODCALLTYPE CWmpEventSink::PlayStateChange(LONG state)
{
    // Also reached straight through IWMPEvents, where no Invoke counts the depth.
    EventDepth depth;
    // The converter attaches itself only after Advise and detaches before Unadvise, so an event
    // can arrive while there is no converter to tell.
    if (m_converter) {
        // The converter's callback may close it during this call, which drops its reference to
        // this sink. No member may be touched afterwards; the depth counter can still be lowered
        // because it is not part of the object.
        m_converter->OnPlayStateChange(state);
    }
}

} // namespace wmafile
