#pragma once
// The Flash control stand-in: an ActiveX control that plays a text "movie" of FSCommand events,
// logs every call it receives and paints the latest calls in its window.
#include "BoardPainter.h"
#include "BoardState.h"
#include "MovieScript.h"

#include "framework/ComServer.h"
#include "framework/Handles.h"

#include <ocidl.h>
#include <oleidl.h>

#include <deque>
#include <memory>
#include <string>
#include <set>
#include <vector>

namespace flash {

class FlashControl
    : public fw::ComObject<FlashControl, IDispatch, IOleObject, IOleInPlaceObject, IOleControl, IPersistStreamInit,
                           IViewObject2, IConnectionPointContainer, IProvideClassInfo2> {
public:
    FlashControl();
    ~FlashControl() override;
    static const fw::QiEntry kQiTable[];

    // IDispatch
    STDMETHODIMP GetTypeInfoCount(UINT* count) override;
    STDMETHODIMP GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
    STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
    STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* argError) override;

    // IOleObject
    STDMETHODIMP SetClientSite(IOleClientSite* site) override;
    STDMETHODIMP GetClientSite(IOleClientSite** site) override;
    STDMETHODIMP SetHostNames(LPCOLESTR app, LPCOLESTR object) override;
    STDMETHODIMP Close(DWORD saveOption) override;
    STDMETHODIMP SetMoniker(DWORD which, IMoniker* moniker) override;
    STDMETHODIMP GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
    STDMETHODIMP InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override;
    STDMETHODIMP GetClipboardData(DWORD reserved, IDataObject** data) override;
    STDMETHODIMP DoVerb(LONG verb, LPMSG msg, IOleClientSite* activeSite, LONG index, HWND parent,
                        LPCRECT posRect) override;
    STDMETHODIMP EnumVerbs(IEnumOLEVERB** verbs) override;
    STDMETHODIMP Update() override;
    STDMETHODIMP IsUpToDate() override;
    STDMETHODIMP GetUserClassID(CLSID* clsid) override;
    STDMETHODIMP GetUserType(DWORD form, LPOLESTR* type) override;
    STDMETHODIMP SetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP GetExtent(DWORD aspect, SIZEL* size) override;
    STDMETHODIMP Advise(IAdviseSink* sink, DWORD* connection) override;
    STDMETHODIMP Unadvise(DWORD connection) override;
    STDMETHODIMP EnumAdvise(IEnumSTATDATA** advise) override;
    STDMETHODIMP GetMiscStatus(DWORD aspect, DWORD* status) override;
    STDMETHODIMP SetColorScheme(LOGPALETTE* palette) override;

    // IOleWindow / IOleInPlaceObject
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL enter) override;
    STDMETHODIMP InPlaceDeactivate() override;
    STDMETHODIMP UIDeactivate() override;
    STDMETHODIMP SetObjectRects(LPCRECT posRect, LPCRECT clipRect) override;
    STDMETHODIMP ReactivateAndUndo() override;

    // IOleControl
    STDMETHODIMP GetControlInfo(CONTROLINFO* info) override;
    STDMETHODIMP OnMnemonic(MSG* msg) override;
    STDMETHODIMP OnAmbientPropertyChange(DISPID id) override;
    STDMETHODIMP FreezeEvents(BOOL freeze) override;

    // IPersist / IPersistStreamInit
    STDMETHODIMP GetClassID(CLSID* clsid) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(LPSTREAM stream) override;
    STDMETHODIMP Save(LPSTREAM stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    STDMETHODIMP InitNew() override;

    // IViewObject / IViewObject2
    STDMETHODIMP Draw(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device, HDC targetDc, HDC drawDc,
                      LPCRECTL bounds, LPCRECTL windowBounds, BOOL(STDMETHODCALLTYPE* cont)(ULONG_PTR),
                      ULONG_PTR contArg) override;
    STDMETHODIMP GetColorSet(DWORD aspect, LONG index, void* aspectInfo, DVTARGETDEVICE* device, HDC targetDc,
                             LOGPALETTE** colors) override;
    STDMETHODIMP Freeze(DWORD aspect, LONG index, void* aspectInfo, DWORD* freeze) override;
    STDMETHODIMP Unfreeze(DWORD freeze) override;
    STDMETHODIMP SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override;
    STDMETHODIMP GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink) override;
    STDMETHODIMP GetExtent(DWORD aspect, LONG index, DVTARGETDEVICE* device, LPSIZEL size) override;

    // IConnectionPointContainer
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints** points) override;
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    // IProvideClassInfo / IProvideClassInfo2
    STDMETHODIMP GetClassInfo(ITypeInfo** info) override;
    STDMETHODIMP GetGUID(DWORD kind, GUID* guid) override;

private:
    // The one connection point, for the events dispinterface. Part of the control: its references
    // are the control's, its identity its own.
    class EventPoint : public IConnectionPoint {
    public:
        explicit EventPoint(FlashControl& owner) : m_owner(owner) {}
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override { return m_owner.AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_owner.Release(); }
        STDMETHODIMP GetConnectionInterface(IID* iid) override;
        STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override;
        STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override;
        STDMETHODIMP Unadvise(DWORD cookie) override;
        STDMETHODIMP EnumConnections(IEnumConnections** connections) override;
        void Fire(DISPID id, DISPPARAMS* params);

    private:
        struct Sink {
            DWORD cookie;
            fw::ComPtr<IDispatch> dispatch;
        };
        FlashControl& m_owner;
        std::vector<Sink> m_sinks;
        DWORD m_nextCookie = 1;
    };

    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);
    HRESULT ActivateInPlace(IOleClientSite* activeSite, bool uiActivate);
    HWND CreateOwnWindow(HWND parent, const RECT& pos);
    void DestroyOwnWindow(HWND* window);
    void Paint(HDC dc, const RECT& area) const;

    HRESULT InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, UINT* argError);
    void LoadMovie(const std::wstring& path);
    void StopScript();
    void ScheduleStep(unsigned long ms);
    void OnScriptTimer();
    // The movie's reactions to the labels the program calls: queued, then fired one a tick.
    void OnLabelCalled(const std::wstring& label);
    void OnReactionTimer();
    void FireFsCommand(const std::wstring& command, const std::wstring& args);
    void Log(const std::vector<std::wstring>& fields);
    void OnBoardChanged(unsigned parts = kPartAll);
    // The parts whose picture moved on since they were last looked at: the clock band, the music panel, the
    // player's position.
    unsigned MovedParts(ULONGLONG now);
    void PaintCallLog(HDC dc, const RECT& area) const;
    void WriteBoardRecord(ULONGLONG now);

    fw::ComPtr<IOleClientSite> m_site;
    fw::ComPtr<IOleInPlaceSite> m_inPlaceSite;
    fw::ComPtr<IOleAdviseHolder> m_adviseHolder;
    fw::ComPtr<IAdviseSink> m_viewSink;
    DWORD m_viewAspects = 0;
    DWORD m_viewFlags = 0;
    SIZEL m_extent;
    HWND m_window = nullptr;      // in-place child window of the site's window
    HWND m_timerWindow = nullptr; // message-only window that drives the script
    EventPoint m_events;

    std::wstring m_movie;
    std::vector<MovieStep> m_steps;
    size_t m_nextStep = 0;
    unsigned m_generation = 0;             // bumped whenever the running script is dropped
    std::set<std::wstring> m_calledLabels; // for the script's "until" steps
    ULONGLONG m_untilSince = 0;            // when the current "until" step began, 0 when none waits
    std::wstring m_movieFolder;
    std::vector<MovieHandler> m_handlers;
    std::deque<MovieStep> m_reactions;
    bool m_reactionPending = false; // the reaction timer is set
    std::wstring m_lastVariable;    // the latest SetVariable, which the label after it carries
    std::wstring m_lastValue;
    struct ShownLine {
        std::wstring text;
        unsigned count; // the same line repeated, shown once with its count
    };
    std::deque<ShownLine> m_shownLines;

    // A movie that asks for it gets a plain board drawn from the replies instead of the call log.
    bool m_drawBoard = false;
    BoardState m_board;
    std::unique_ptr<BoardPainter> m_painter;
    std::vector<std::wstring> m_boardRecord;
    unsigned m_paintGeneration = 0;     // counts the changes of what the window shows
    unsigned m_changedParts = kPartAll; // what changed since the last drawing
    std::wstring m_shownClock;          // what the clock band shows, as BoardPainter::ClockKey gives it
    std::wstring m_shownMusic;          // the same for the music panel and the player's position
    std::wstring m_shownPosition;
    bool m_noDisplay = false; // Wine's null graphics driver: nobody sees the window
};

} // namespace flash
