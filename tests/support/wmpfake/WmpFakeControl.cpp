// The fake media player control (WmpFake.h): one object answers the player, its controls, settings and
// current media; two connection points carry its events.
#include "WmpFake.h"

#include "framework/ComServer.h"
#include "framework/Handles.h"
#include "plugins/wmafile/WmpIds.h"
#include "standins/common/StandinLog.h"

#include <olectl.h>

#include <algorithm>
#include <cwchar>
#include <set>
#include <string>
#include <vector>

namespace {

// %g keeps six significant digits and drops trailing zeros: 12.50 is logged as "12.5", 1234567 as
// "1.23457e+06". A test must compare with that form.
std::wstring Number(double value)
{
    wchar_t text[40];
    std::swprintf(text, 40, L"%g", value);
    return text;
}

// Eight upper-case digits, zero-filled: E_FAIL becomes "0x80004005" and S_OK "0x00000000".
std::wstring HrText(HRESULT hr)
{
    wchar_t text[16];
    std::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

void Log(const std::wstring& line)
{
    standin::AppendLogLine(wmpfake::kLogVariable, line);
}

// Empty parts are kept: "a;" gives "a" and "", and an empty text gives one empty part. The loop
// runs while `start` equals the size, which is what yields the part after a last separator.
std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator)
{
    std::vector<std::wstring> parts;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::wstring::npos) {
            end = text.size();
        }
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// One on= entry of the script. The value stays text until the event fires and is converted to `vt`
// only then.
struct Firing {
    std::wstring method;
    DISPID id;
    VARTYPE vt;
    std::wstring value;
};

// The script as read once for a control. The defaults are what a control does with no script: both
// connection points, a media item, nothing refused and no events fired by itself.
struct Script {
    LONG state = 0;
    double position = 0;
    double duration = 0;
    double rate = 1;
    bool eventsPoint = true;
    bool ocxPoint = true;
    bool noItem = false;
    std::set<std::wstring> refused;
    std::vector<Firing> firings;
};

// A name that is not listed counts as I4, so "I4" itself needs no case.
VARTYPE TypeNamed(const std::wstring& name)
{
    if (name == L"I2") {
        return VT_I2;
    }
    if (name == L"UI4") {
        return VT_UI4;
    }
    if (name == L"UI1") {
        return VT_UI1;
    }
    if (name == L"R8") {
        return VT_R8;
    }
    if (name == L"BSTR") {
        return VT_BSTR;
    }
    return VT_I4;
}

// Entries with an unknown key, among them the empty entry after a last ";", fall through all the
// cases and change nothing. Of a repeated single setting the last one wins, while refuse and on
// entries add up.
Script ReadScript()
{
    Script script;
    for (const std::wstring& entry : Split(standin::EnvValue(wmpfake::kScriptVariable), L';')) {
        // Only the first "=" divides key from value, so a value may hold more of them. Without
        // one, substr takes the whole entry as the key, as "noitem" needs.
        size_t eq = entry.find(L'=');
        std::wstring key = entry.substr(0, eq);
        std::wstring value = eq == std::wstring::npos ? std::wstring() : entry.substr(eq + 1);
        if (key == L"state") {
            script.state = std::wcstol(value.c_str(), nullptr, 10);
        } else if (key == L"position") {
            script.position = std::wcstod(value.c_str(), nullptr);
        } else if (key == L"duration") {
            script.duration = std::wcstod(value.c_str(), nullptr);
        } else if (key == L"rate") {
            script.rate = std::wcstod(value.c_str(), nullptr);
        } else if (key == L"points") {
            // Both flags are set from the one word, so "none", or a word not known here, turns
            // both points off.
            script.eventsPoint = value == L"both" || value == L"events";
            script.ocxPoint = value == L"both" || value == L"ocx";
        } else if (key == L"refuse") {
            for (const std::wstring& method : Split(value, L',')) {
                script.refused.insert(method);
            }
        } else if (key == L"noitem") {
            script.noItem = true;
        } else if (key == L"on") {
            std::vector<std::wstring> parts = Split(value, L':');
            // "on=play:5101:I4:3" gives the parts "play", "5101", "I4" and "3". A value with a
            // colon of its own makes five parts, and the entry is dropped.
            if (parts.size() == 4) {
                script.firings.push_back({parts[0], static_cast<DISPID>(std::wcstol(parts[1].c_str(), nullptr, 10)),
                                          TypeNamed(parts[2]), parts[3]});
            }
        }
    }
    return script;
}

class CFakePlayer;
// Plain pointers without references: the constructor adds a control and the destructor takes it
// out, so the list does not keep a control alive. The order is that of creation.
std::vector<CFakePlayer*> g_players; // live controls; the tests use them on one thread

// One connection point; part of the control, whose references it shares.
class EventPoint : public IConnectionPoint {
public:
    // The owner is held by reference and not counted. The point is a member of the control, and a
    // counted reference back would keep the control from ever being destroyed.
    EventPoint(IConnectionPointContainer& owner, const IID& iid, const wchar_t* name)
        : m_owner(owner), m_iid(iid), m_name(name)
    {
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out) {
            return E_POINTER;
        }
        // The point has an identity of its own: it answers no interface of the control, which a
        // client reaches through GetConnectionPointContainer.
        if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IConnectionPoint)) {
            *out = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Counting on the owner means that a client holding only the point still keeps the whole
    // control alive, and with it this member.
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner.Release(); }
    STDMETHODIMP GetConnectionInterface(IID* iid) override
    {
        if (!iid) {
            return E_POINTER;
        }
        *iid = m_iid;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override
    {
        if (!container) {
            return E_POINTER;
        }
        *container = &m_owner;
        m_owner.AddRef();
        return S_OK;
    }
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (!sink || !cookie) {
            return E_POINTER;
        }
        *cookie = 0;
        fw::ComPtr<IUnknown> typed;
        // The sink must offer the very interface of this point. The pointer got here is the one
        // stored, and the casts in Fire rely on that.
        if (FAILED(sink->QueryInterface(m_iid, typed.PutVoid()))) {
            return CONNECT_E_CANNOTCONNECT;
        }
        *cookie = m_nextCookie++;
        // Cookies start at 1 and only count up, so 0 can mean "not connected" and a cookie given
        // back is not handed out to the next sink. Each point counts for itself, so both can give
        // out cookie 1.
        m_sinks.push_back({*cookie, typed});
        Log(L"advise\t" + m_name + L"\t" + std::to_wstring(*cookie));
        return S_OK;
    }
    STDMETHODIMP Unadvise(DWORD cookie) override
    {
        // Logged before the lookup, so a cookie that is not connected leaves a line too. The line
        // does not name the point.
        Log(L"unadvise\t" + std::to_wstring(cookie));
        auto found = std::find_if(m_sinks.begin(), m_sinks.end(), [&](const Sink& s) { return s.cookie == cookie; });
        if (found == m_sinks.end()) {
            return CONNECT_E_NOCONNECTION;
        }
        m_sinks.erase(found);
        return S_OK;
    }
    STDMETHODIMP EnumConnections(IEnumConnections** connections) override
    {
        if (connections) {
            *connections = nullptr;
        }
        return E_NOTIMPL;
    }

    fw::ComPtr<IUnknown> LastSink() const { return m_sinks.empty() ? fw::ComPtr<IUnknown>() : m_sinks.back().sink; }

    // Fires to every sink: Invoke on the dispinterface, the typed method on IWMPEvents.
    void Fire(DISPID id, VARIANT* argument)
    {
        // The copy also holds a reference to each sink through the loop. A sink removed by an
        // earlier one still gets this event, and one added meanwhile waits for the next.
        std::vector<Sink> sinks = m_sinks; // a sink may unadvise from inside its event
        for (const Sink& sink : sinks) {
            HRESULT hr = S_OK;
            if (::IsEqualIID(m_iid, IID_IWMPEvents)) {
                // No query is needed: Advise stored the result of asking for IWMPEvents, so the
                // pointer is already of that type.
                auto* events = static_cast<IWMPEvents*>(static_cast<IUnknown*>(sink.sink.Get()));
                fw::ScopedVariant value;
                // The typed methods give no result here, so the logged hr is that of the
                // conversion. An event other than the two below is logged with S_OK although no
                // method of the sink is called.
                hr = ::VariantChangeType(value.Put(), argument, 0, VT_I4);
                if (SUCCEEDED(hr) && id == DISPID_WMPCOREEVENT_PLAYSTATECHANGE) {
                    events->PlayStateChange(value.Get().lVal);
                } else if (SUCCEEDED(hr) && id == DISPID_WMPCOREEVENT_OPENSTATECHANGE) {
                    events->OpenStateChange(value.Get().lVal);
                }
            } else {
                auto* dispatch = static_cast<IDispatch*>(static_cast<IUnknown*>(sink.sink.Get()));
                // The one argument is positional, with no named arguments. A null argument makes
                // an event without parameters.
                DISPPARAMS params = {argument, nullptr, argument ? 1u : 0u, 0};
                hr = dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr,
                                      nullptr);
            }
            Log(L"fire\t" + std::to_wstring(id) + L"\t" + HrText(hr));
        }
    }

private:
    // One connection; the reference held here ends when Unadvise erases the entry or the control
    // goes.
    struct Sink {
        DWORD cookie;
        fw::ComPtr<IUnknown> sink; // the interface the point is for
    };
    IConnectionPointContainer& m_owner;
    IID m_iid;
    std::wstring m_name;
    std::vector<Sink> m_sinks;
    DWORD m_nextCookie = 1;
};

// Acts as the whole player: the getters for controls, settings and media hand out other faces of
// this same object, so they share one reference count and one state. The scripted methods go
// through Call, which logs, refuses or fires; the rest of the automation methods answer E_NOTIMPL
// without a log line.
class CFakePlayer final : public fw::ComObject<CFakePlayer, IWMPPlayer, IWMPControls, IWMPSettings, IWMPMedia,
                                               IOleObject, IPersistStreamInit, IConnectionPointContainer> {
public:
    static const fw::QiEntry kQiTable[];
    // State, position and rate are copied out of the script because they change while the control
    // lives. The duration has no setter and is read from the script itself.
    CFakePlayer()
        : m_script(ReadScript()), m_state(m_script.state), m_position(m_script.position), m_rate(m_script.rate)
    {
        g_players.push_back(this);
        Log(L"create");
    }
    ~CFakePlayer() override
    {
        g_players.erase(std::remove(g_players.begin(), g_players.end(), this), g_players.end());
        Log(L"destroy");
    }

    void Fire(DISPID id, VARIANT* argument)
    {
        // The state is stored before a sink hears of it, so a sink that calls get_playState from
        // inside the event already gets the new one. This happens even when no point is offered or
        // connected.
        if (id == DISPID_WMPCOREEVENT_PLAYSTATECHANGE && argument) {
            fw::ScopedVariant state;
            if (SUCCEEDED(::VariantChangeType(state.Put(), argument, 0, VT_I4))) {
                m_state = state.Get().lVal;
            }
        }
        // The events may release the control's last outside reference.
        fw::ComPtr<CFakePlayer> self(this);
        // A count and not a flag, because events nest: a sink may call a method whose on= entry
        // fires again, and the inner return must not end the outer firing.
        ++m_firing;
        // A host connected to both points gets the event twice, first through the typed interface
        // and then through the dispinterface.
        if (m_script.eventsPoint) {
            m_events.Fire(id, argument);
        }
        if (m_script.ocxPoint) {
            m_ocx.Fire(id, argument);
        }
        --m_firing;
    }
    fw::ComPtr<IUnknown> LastSink() const
    {
        // The dispinterface sink wins whenever there is one, even if a sink was advised later on
        // the other point.
        fw::ComPtr<IUnknown> sink = m_ocx.LastSink();
        return sink ? sink : m_events.LastSink();
    }

    // IDispatch, shared by every automation face: the plug-in calls the vtables only.
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        if (count) {
            *count = 0;
        }
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo** info) override
    {
        if (info) {
            *info = nullptr;
        }
        return E_NOTIMPL;
    }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    // IWMPCore
    STDMETHODIMP close() override { return Call(L"close"); }
    STDMETHODIMP get_URL(BSTR* url) override { return Unused(url); }
    // A null URL is logged as an empty argument. The overload for plain strings keeps the tab, so
    // the line still shows that a URL was put.
    STDMETHODIMP put_URL(BSTR url) override { return Call(L"put_URL", url ? url : L""); }
    STDMETHODIMP get_openState(WMPOpenState* state) override { return Unused(state); }
    STDMETHODIMP get_playState(WMPPlayState* state) override
    {
        if (!state) {
            return E_POINTER;
        }
        *state = static_cast<WMPPlayState>(m_state);
        // The answer is filled in before the call is logged and its events fire. A state set by an
        // on=get_playState entry therefore shows only in the next answer, and a refused call has
        // still written the value.
        return Call(L"get_playState");
    }
    // Neither logged nor open to refusal, unlike get_settings, so a script cannot cut the host off
    // from the controls here.
    STDMETHODIMP get_controls(IWMPControls** controls) override
    {
        if (!controls) {
            return E_POINTER;
        }
        *controls = static_cast<IWMPControls*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP get_settings(IWMPSettings** settings) override
    {
        if (!settings) {
            return E_POINTER;
        }
        *settings = nullptr;
        // The out pointer is already null, so a refused call leaves the caller nothing to release.
        // The reference is added only on success.
        HRESULT hr = Call(L"get_settings");
        if (SUCCEEDED(hr)) {
            *settings = static_cast<IWMPSettings*>(this);
            AddRef();
        }
        return hr;
    }
    STDMETHODIMP get_currentMedia(IWMPMedia** media) override { return Unused(media); }
    STDMETHODIMP put_currentMedia(IWMPMedia*) override { return E_NOTIMPL; }
    STDMETHODIMP get_mediaCollection(IWMPMediaCollection** out) override { return Unused(out); }
    STDMETHODIMP get_playlistCollection(IWMPPlaylistCollection** out) override { return Unused(out); }
    STDMETHODIMP get_versionInfo(BSTR* out) override { return Unused(out); }
    STDMETHODIMP launchURL(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_network(IWMPNetwork** out) override { return Unused(out); }
    STDMETHODIMP get_currentPlaylist(IWMPPlaylist** out) override { return Unused(out); }
    STDMETHODIMP put_currentPlaylist(IWMPPlaylist*) override { return E_NOTIMPL; }
    STDMETHODIMP get_cdromCollection(IWMPCdromCollection** out) override { return Unused(out); }
    STDMETHODIMP get_closedCaption(IWMPClosedCaption** out) override { return Unused(out); }
    STDMETHODIMP get_isOnline(VARIANT_BOOL* out) override { return Unused(out); }
    STDMETHODIMP get_Error(IWMPError** out) override { return Unused(out); }
    STDMETHODIMP get_status(BSTR* out) override { return Unused(out); }

    // IWMPPlayer
    STDMETHODIMP get_enabled(VARIANT_BOOL* out) override { return Unused(out); }
    STDMETHODIMP put_enabled(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_fullScreen(VARIANT_BOOL* out) override { return Unused(out); }
    STDMETHODIMP put_fullScreen(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_enableContextMenu(VARIANT_BOOL* out) override { return Unused(out); }
    STDMETHODIMP put_enableContextMenu(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP put_uiMode(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_uiMode(BSTR* out) override { return Unused(out); }

    // IWMPControls (get_isAvailable also serves IWMPSettings)
    STDMETHODIMP get_isAvailable(BSTR, VARIANT_BOOL* out) override { return Unused(out); }
    STDMETHODIMP play() override { return Call(L"play"); }
    STDMETHODIMP stop() override { return Call(L"stop"); }
    STDMETHODIMP pause() override { return Call(L"pause"); }
    STDMETHODIMP fastForward() override { return Call(L"fastForward"); }
    STDMETHODIMP fastReverse() override { return Call(L"fastReverse"); }
    STDMETHODIMP get_currentPosition(double* position) override
    {
        if (!position) {
            return E_POINTER;
        }
        *position = m_position;
        return Call(L"get_currentPosition");
    }
    STDMETHODIMP put_currentPosition(double position) override
    {
        // The position changes after Call has fired its events, so a sink that asks during them
        // still gets the old one. A refused call leaves it as it was. put_rate works the same way.
        HRESULT hr = Call(L"put_currentPosition", Number(position));
        if (SUCCEEDED(hr)) {
            m_position = position;
        }
        return hr;
    }
    STDMETHODIMP get_currentPositionString(BSTR* out) override { return Unused(out); }
    STDMETHODIMP next() override { return E_NOTIMPL; }
    STDMETHODIMP previous() override { return E_NOTIMPL; }
    STDMETHODIMP currentItem(IWMPMedia** media) override
    {
        if (!media) {
            return E_POINTER;
        }
        *media = nullptr;
        HRESULT hr = Call(L"currentItem");
        // With "noitem" the call succeeds and the pointer stays null, so a host must test the
        // pointer and not only the result.
        if (SUCCEEDED(hr) && !m_script.noItem) {
            *media = static_cast<IWMPMedia*>(this);
            AddRef();
        }
        return hr;
    }
    STDMETHODIMP put_currentItem(IWMPMedia*) override { return E_NOTIMPL; }
    STDMETHODIMP get_currentMarker(LONG* out) override { return Unused(out); }
    STDMETHODIMP put_currentMarker(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP playItem(IWMPMedia*) override { return E_NOTIMPL; }

    // IWMPSettings
    STDMETHODIMP get_autoStart(VARIANT_BOOL* out) override { return Unused(out); }
    STDMETHODIMP put_autoStart(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_baseURL(BSTR* out) override { return Unused(out); }
    STDMETHODIMP put_baseURL(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_defaultFrame(BSTR* out) override { return Unused(out); }
    STDMETHODIMP put_defaultFrame(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_invokeURLs(VARIANT_BOOL* out) override { return Unused(out); }
    STDMETHODIMP put_invokeURLs(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_mute(VARIANT_BOOL* out) override { return Unused(out); }
    STDMETHODIMP put_mute(VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_playCount(LONG* out) override { return Unused(out); }
    STDMETHODIMP put_playCount(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_rate(double* rate) override
    {
        if (!rate) {
            return E_POINTER;
        }
        *rate = m_rate;
        // As with the play state, the answer is taken before events fire, so a put_rate made by a
        // sink during this call does not alter it.
        return Call(L"get_rate");
    }
    STDMETHODIMP put_rate(double rate) override
    {
        HRESULT hr = Call(L"put_rate", Number(rate));
        if (SUCCEEDED(hr)) {
            m_rate = rate;
        }
        return hr;
    }
    STDMETHODIMP get_balance(LONG* out) override { return Unused(out); }
    STDMETHODIMP put_balance(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP get_volume(LONG* out) override { return Unused(out); }
    STDMETHODIMP put_volume(LONG) override { return E_NOTIMPL; }
    STDMETHODIMP getMode(BSTR, VARIANT_BOOL* out) override { return Unused(out); }
    STDMETHODIMP setMode(BSTR, VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP get_enableErrorDialogs(VARIANT_BOOL* out) override { return Unused(out); }
    STDMETHODIMP put_enableErrorDialogs(VARIANT_BOOL) override { return E_NOTIMPL; }

    // IWMPMedia
    STDMETHODIMP get_isIdentical(IWMPMedia*, VARIANT_BOOL* out) override { return Unused(out); }
    STDMETHODIMP get_sourceURL(BSTR* out) override { return Unused(out); }
    STDMETHODIMP get_name(BSTR* out) override { return Unused(out); }
    STDMETHODIMP put_name(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_imageSourceWidth(LONG* out) override { return Unused(out); }
    STDMETHODIMP get_imageSourceHeight(LONG* out) override { return Unused(out); }
    STDMETHODIMP get_markerCount(LONG* out) override { return Unused(out); }
    STDMETHODIMP getMarkerTime(LONG, double* out) override { return Unused(out); }
    STDMETHODIMP getMarkerName(LONG, BSTR* out) override { return Unused(out); }
    STDMETHODIMP get_duration(double* duration) override
    {
        if (!duration) {
            return E_POINTER;
        }
        *duration = m_script.duration;
        // The duration stays the scripted one whatever URL is put, since nothing ties the media to
        // the URL.
        return Call(L"get_duration");
    }
    STDMETHODIMP get_durationString(BSTR* out) override { return Unused(out); }
    STDMETHODIMP get_attributeCount(LONG* out) override { return Unused(out); }
    STDMETHODIMP getAttributeName(LONG, BSTR* out) override { return Unused(out); }
    STDMETHODIMP getItemInfo(BSTR, BSTR* out) override { return Unused(out); }
    STDMETHODIMP setItemInfo(BSTR, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP getItemInfoByAtom(LONG, BSTR* out) override { return Unused(out); }
    STDMETHODIMP isMemberOf(IWMPPlaylist*, VARIANT_BOOL* out) override { return Unused(out); }
    STDMETHODIMP isReadOnlyItem(BSTR, VARIANT_BOOL* out) override { return Unused(out); }

    // IOleObject: enough for Wine's atl to host the control without a window of its own.
    STDMETHODIMP SetClientSite(IOleClientSite* site) override
    {
        // Only the loss of a site that was held is logged. A first null, a repeated one, or one
        // that follows Close leaves no line.
        if (!site && m_site) {
            Log(FiringNote(L"site-cleared"));
        }
        m_site = fw::ComPtr<IOleClientSite>(site);
        return S_OK;
    }
    STDMETHODIMP GetClientSite(IOleClientSite** site) override
    {
        if (!site) {
            return E_POINTER;
        }
        *site = m_site.Get();
        // The caller gets a reference of its own. Without a site the answer is S_OK with null.
        if (*site) {
            (*site)->AddRef();
        }
        return S_OK;
    }
    STDMETHODIMP SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    STDMETHODIMP Close(DWORD) override
    {
        // Logged on each call, with or without a site. The site is let go of here, and event sinks
        // stay connected until they are unadvised.
        Log(FiringNote(L"ole-close"));
        m_site.Reset();
        return S_OK;
    }
    STDMETHODIMP SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMoniker(DWORD, DWORD, IMoniker** out) override { return Unused(out); }
    STDMETHODIMP InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipboardData(DWORD, IDataObject** out) override { return Unused(out); }
    // Every verb succeeds without any effect, so a host can go through activation although no
    // window is made.
    STDMETHODIMP DoVerb(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override { return S_OK; }
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override
    {
        if (verbs) {
            *verbs = nullptr;
        }
        // A success code that sends the host to the registry for the verbs; the null enumerator is
        // part of that answer. GetUserType does the same for the name.
        return OLE_S_USEREG;
    }
    STDMETHODIMP Update() override { return S_OK; }
    STDMETHODIMP IsUpToDate() override { return S_OK; }
    STDMETHODIMP GetUserClassID(CLSID* clsid) override
    {
        if (!clsid) {
            return E_POINTER;
        }
        *clsid = CLSID_WindowsMediaPlayer;
        return S_OK;
    }
    STDMETHODIMP GetUserType(DWORD, LPOLESTR* type) override
    {
        if (type) {
            *type = nullptr;
        }
        return OLE_S_USEREG;
    }
    STDMETHODIMP SetExtent(DWORD, SIZEL*) override { return S_OK; }
    STDMETHODIMP GetExtent(DWORD, SIZEL* size) override
    {
        if (!size) {
            return E_POINTER;
        }
        // An empty extent: the control has nothing to draw.
        size->cx = size->cy = 0;
        return S_OK;
    }
    // OLE's own advise connection, which has nothing to do with the event points. It is turned
    // down, and the zeroed connection leaves the host nothing to undo.
    STDMETHODIMP Advise(IAdviseSink*, DWORD* connection) override
    {
        if (connection) {
            *connection = 0;
        }
        return E_NOTIMPL;
    }
    STDMETHODIMP Unadvise(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** out) override { return Unused(out); }
    // The first bit asks the host to give the site before it loads or initialises the control, the
    // second says that the control shows nothing at run time.
    STDMETHODIMP GetMiscStatus(DWORD, DWORD* status) override
    {
        if (!status) {
            return E_POINTER;
        }
        *status = OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INVISIBLEATRUNTIME;
        return S_OK;
    }
    STDMETHODIMP SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IPersistStreamInit
    STDMETHODIMP GetClassID(CLSID* clsid) override { return GetUserClassID(clsid); }
    // S_FALSE means unchanged, so a host has no reason to save. Load, Save and GetSizeMax agree
    // with that: nothing is read, nothing is written, and the size is 0.
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Load(LPSTREAM) override { return S_OK; }
    STDMETHODIMP Save(LPSTREAM, BOOL) override { return S_OK; }
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override
    {
        if (!size) {
            return E_POINTER;
        }
        size->QuadPart = 0;
        return S_OK;
    }
    STDMETHODIMP InitNew() override { return S_OK; }

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override { return Unused(points); }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        if (!point) {
            return E_POINTER;
        }
        *point = nullptr;
        // A point that the script withholds gets the same answer as an interface the control does
        // not know. With "points=ocx", a request for IWMPEvents ends in CONNECT_E_NOCONNECTION and
        // one for _WMPOCXEvents succeeds.
        if (m_script.eventsPoint && ::IsEqualIID(iid, IID_IWMPEvents)) {
            *point = &m_events;
        } else if (m_script.ocxPoint && ::IsEqualIID(iid, IID__WMPOCXEvents)) {
            *point = &m_ocx;
        } else {
            return CONNECT_E_NOCONNECTION;
        }
        (*point)->AddRef();
        return S_OK;
    }

private:
    // A host that lets go of the control while it fires would pull it off the stack of a real control,
    // which need not hold itself meanwhile: the log says so.
    std::wstring FiringNote(const wchar_t* what) const
    {
        return m_firing > 0 ? std::wstring(what) + L"\twhile-firing" : std::wstring(what);
    }

    // The common answer of getters the fake does not serve. T() clears the caller's variable to
    // null, 0 or VARIANT_FALSE, so a host that overlooks the error does not read stale data; a
    // null `out` is allowed.
    template <typename T> static HRESULT Unused(T* out)
    {
        if (out) {
            *out = T();
        }
        return E_NOTIMPL;
    }

    // Logs the call, answers E_FAIL for a refused method, and fires what the script attaches to it.
    HRESULT Call(const wchar_t* method, const std::wstring& argument = std::wstring(), bool hasArgument = false)
    {
        // The tab is written when there is an argument or `hasArgument` says that one was given
        // but is empty. So play logs "play" alone, while an empty URL logs "put_URL" and a tab.
        Log(argument.empty() && !hasArgument ? std::wstring(method) : std::wstring(method) + L"\t" + argument);
        // The refusal comes after the log line, so a test still sees the attempt. It comes before
        // the events, so an on= entry of a refused method does not fire.
        if (m_script.refused.count(method)) {
            return E_FAIL;
        }
        // The events fire inside the method call, before the caller gets its result, in the order
        // of the script. A host thus has to cope with an event that arrives while its own call is
        // still running.
        for (const Firing& firing : m_script.firings) {
            if (firing.method != method) {
                continue;
            }
            fw::ScopedVariant text;
            // The text goes into a BSTR first so that VariantChangeType can do the conversion to
            // whichever type the entry names.
            VARIANT* textValue = text.Put();
            textValue->vt = VT_BSTR;
            textValue->bstrVal = ::SysAllocString(firing.value.c_str());
            fw::ScopedVariant value;
            // For "play:5101:I4:3" the text "3" becomes the VT_I4 value 3. Text that does not
            // convert, such as "x" for I4, drops the event without a log line.
            if (SUCCEEDED(::VariantChangeType(value.Put(), textValue, 0, firing.vt))) {
                // A flat copy: for a BSTR it points to the string that `value` holds, so it must
                // not be cleared by itself.
                VARIANT argument = value.Get();
                Fire(firing.id, &argument);
            }
        }
        return S_OK;
    }
    // Takes literal and BSTR arguments and marks them as given even when empty. Number returns a
    // wstring and so goes to the other overload, where its text is not empty anyway.
    HRESULT Call(const wchar_t* method, const wchar_t* argument) { return Call(method, std::wstring(argument), true); }

    // Must stay ahead of the state, position and rate: members are initialised in the order of
    // declaration, and the constructor reads those three from the script.
    Script m_script;
    // The depth of firings now running; FiringNote reads it to mark a host that lets go from
    // inside an event.
    int m_firing = 0;
    LONG m_state;
    double m_position;
    double m_rate;
    fw::ComPtr<IOleClientSite> m_site;
    // The points take the control by reference during its construction and only store it, so no
    // method of the control runs before it is complete.
    EventPoint m_events{*this, IID_IWMPEvents, L"events"};
    EventPoint m_ocx{*this, IID__WMPOCXEvents, L"ocx"};
};

// Several bases derive from IDispatch, so the table must name one of them to answer it. IWMPPlayer
// serves IDispatch and IWMPCore as well as itself, which gives one steady pointer for each. An
// interface newly added to the class needs its own entry here.
const fw::QiEntry CFakePlayer::kQiTable[] = {
    FW_QI_ENTRY(CFakePlayer, IWMPPlayer, IID_IWMPPlayer),
    FW_QI_ENTRY(CFakePlayer, IWMPPlayer, IID_IWMPCore),
    FW_QI_ENTRY(CFakePlayer, IWMPPlayer, IID_IDispatch),
    FW_QI_ENTRY(CFakePlayer, IWMPControls, IID_IWMPControls),
    FW_QI_ENTRY(CFakePlayer, IWMPSettings, IID_IWMPSettings),
    FW_QI_ENTRY(CFakePlayer, IWMPMedia, IID_IWMPMedia),
    FW_QI_ENTRY(CFakePlayer, IOleObject, IID_IOleObject),
    FW_QI_ENTRY(CFakePlayer, IPersistStreamInit, IID_IPersistStreamInit),
    FW_QI_ENTRY(CFakePlayer, IConnectionPointContainer, IID_IConnectionPointContainer),
    FW_QI_END};

// Registered without a ProgID: the test's prefix keeps Wine's names.
const fw::ComClassEntry kClasses[] = {
    {&CLSID_WindowsMediaPlayer, nullptr, L"Apartment", fw::CreateComInstance<CFakePlayer>, L"Media player fake"}};

} // namespace

FW_COM_SERVER_EXPORTS(fw::ComClassTable(kClasses))

extern "C" HRESULT WINAPI WmpFakeGetSink(IUnknown** sink)
{
    if (!sink) {
        return E_POINTER;
    }
    *sink = nullptr;
    // Searches from the newest control back, so an older control answers only when those made
    // after it have no sink. The first sink found is handed over with its reference, which the
    // caller must release.
    for (auto it = g_players.rbegin(); it != g_players.rend(); ++it) {
        fw::ComPtr<IUnknown> found = (*it)->LastSink();
        if (found) {
            *sink = found.Detach();
            return S_OK;
        }
    }
    // No control, or none with a sink: `sink` stays null under a success code, so a caller must
    // test the pointer or compare with S_OK.
    return S_FALSE;
}

extern "C" HRESULT WINAPI WmpFakeFire(DISPID id, VARIANT* argument)
{
    std::vector<CFakePlayer*> players = g_players;
    for (CFakePlayer* player : players) {
        player->Fire(id, argument);
    }
    // S_OK means only that there was a control to fire on. Whether a sink was connected, and what
    // it answered, shows in the "fire" lines of the log.
    return players.empty() ? S_FALSE : S_OK;
}
