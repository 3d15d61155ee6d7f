#pragma once
// A scripted media framework for the music controller's tests: a manager that hands out descriptors, one
// player and one file object, each recording what the controller asked of it.
#include <windows.h>

#include <dshow.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "framework/Handles.h"
#include "contracts/kavcs/KavCs.h"

namespace fake {

// Reference counting for the fakes; each deletes itself at 0.
template <class Derived> class Counted {
public:
    ULONG DoAddRef() { return ++m_refs; }
    ULONG DoRelease()
    {
        ULONG left = --m_refs;
        if (left == 0) {
            delete static_cast<Derived*>(this);
        }
        return left;
    }

protected:
    virtual ~Counted() = default;

private:
    std::atomic<ULONG> m_refs{1};
};

// A callback as a framework holds it: delivered from any thread, and removed only once the deliveries under
// way have returned, so that a caller that has set it to null is called no more.
class CallbackSlot {
public:
    void Set(IUnknown* callback)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_idle.wait(guard, [&] { return m_delivering == 0; });
        m_callback = callback;
    }
    IUnknown* Get() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_callback;
    }
    // Calls `deliver` with the callback while one is set; false when none is.
    bool Deliver(const std::function<void(IUnknown*)>& deliver)
    {
        IUnknown* callback = nullptr;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_callback) {
                return false;
            }
            callback = m_callback;
            ++m_delivering;
        }
        deliver(callback);
        std::lock_guard<std::mutex> guard(m_lock);
        if (--m_delivering == 0) {
            m_idle.notify_all();
        }
        return true;
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_idle;
    IUnknown* m_callback = nullptr;
    int m_delivering = 0;
};

#define FAKE_IUNKNOWN                                                                                                  \
    ULONG STDMETHODCALLTYPE AddRef() override                                                                          \
    {                                                                                                                  \
        return DoAddRef();                                                                                             \
    }                                                                                                                  \
    ULONG STDMETHODCALLTYPE Release() override                                                                         \
    {                                                                                                                  \
        return DoRelease();                                                                                            \
    }

class Media : public IKavCsMedia, public Counted<Media> {
public:
    FAKE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE GetProperty(LONG id, VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE GetAllProperties(LONG*, LONG**, VARIANT**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PutProperty(LONG id, VARIANT value) override;
    HRESULT STDMETHODCALLTYPE Clone(const GUID*, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ClearProperties() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyFrom(const GUID*, IKavCsMedia*) override { return E_NOTIMPL; }

    std::map<LONG, std::wstring> strings;
    std::map<LONG, LONG> numbers;
};

// What a scripted player answers.
struct PlayerScript {
    bool graph = false; // offers IKavCsPlayerGraph
    bool cd = false;    // offers IKavCsTrackControl
    HRESULT insertResult = S_OK;
    HRESULT playResult = S_OK;
    HRESULT pauseResult = S_OK;
    HRESULT stopResult = S_OK;
    HRESULT seekResult = S_OK;
    HRESULT callbackResult = S_OK; // of SetConverterCallback with a callback
    LONG state = kavcs::kStateStopped;
    LONGLONG position = 0;
    LONGLONG duration = 180000;
    LONG trackCount = 12; // a CD player's tracks
};

class Player : public IKavCsConverter,
               public IKavCsPlayer,
               public IKavCsPlayerGraph,
               public IKavCsTrackControl,
               public Counted<Player> {
public:
    explicit Player(const PlayerScript& script) : script(script) {}
    FAKE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    // IKavCsConverter
    HRESULT STDMETHODCALLTYPE SetConverterCsManager(const GUID*, IUnknown*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetConverterSource(const GUID*, IKavCsMedia*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetConverterDestination(const GUID*, IKavCsMedia*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetConverterCallback(const GUID* riid, IUnknown* callback) override;
    HRESULT STDMETHODCALLTYPE OpenConverter(LONG) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE CloseConverter() override
    {
        ++closes;
        return S_OK;
    }
    // IKavCsPlayer
    HRESULT STDMETHODCALLTYPE GetPlayCaps(ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Play() override;
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause(LONG pause) override;
    HRESULT STDMETHODCALLTYPE SetRate(double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetRate(double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FastForward() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Rewind() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE StopScan() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetScanRate(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetScanRate(LONG*, LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* duration) override;
    HRESULT STDMETHODCALLTYPE GetPosition(LONGLONG* position) override;
    HRESULT STDMETHODCALLTYPE Seek(LONGLONG distance) override;
    HRESULT STDMETHODCALLTYPE GetTimeFormatCaps(ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetTimeFormat(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetTimeFormat(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetState(LONG* state) override;
    // IKavCsPlayerGraph
    HRESULT STDMETHODCALLTYPE InsertFilter(const GUID* clsid, LPCWSTR name, LPCWSTR inputPin, LPCWSTR outputPin,
                                           const GUID* riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE FindAudioFilter(const GUID*, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindVideoFilter(const GUID*, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE QueryGraphInterface(const GUID*, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindFilter(LPCWSTR, const GUID*, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateGraph() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReleaseGraph() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ConnectPins(const GUID*, IUnknown*, LPCWSTR, const GUID*, IUnknown*, LPCWSTR) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE AddFilter(const GUID*, void*, IBaseFilter**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE DisconnectPin(const GUID*, IUnknown*, LPCWSTR, const GUID*, void**, void**) override
    {
        return E_NOTIMPL;
    }
    // IKavCsTrackControl
    HRESULT STDMETHODCALLTYPE GetTrackCount(LONG* count) override;
    HRESULT STDMETHODCALLTYPE SetPlayMode(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPlayMode(LONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE NextTrack() override;
    HRESULT STDMETHODCALLTYPE PreviousTrack() override;
    HRESULT STDMETHODCALLTYPE SelectTrack(LONG track) override;
    HRESULT STDMETHODCALLTYPE SetPlayRange(LONG, LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurrentTrack(LONG* track) override;
    HRESULT STDMETHODCALLTYPE SetTrackOrder(LONG, LONG*) override { return E_NOTIMPL; }

    PlayerScript script;
    std::vector<std::wstring> calls; // "Play", "Pause 1", "Seek 1", "Select 3", ...
    std::wstring insertedName, insertedInput, insertedOutput;
    GUID insertedClsid{};
    IUnknown* callback = nullptr;
    CallbackSlot events; // the same callback, for a test's event thread
    int closes = 0;
    LONG currentTrack = 0;
};

// A file object whose item answers the picture properties as scripted.
class PictureFile;
class FileObject : public IKavCsObject, public IKavCsItem, public Counted<FileObject> {
public:
    FAKE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE SetObjectCsManager(const GUID*, IUnknown*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetObjectSource(const GUID*, IKavCsMedia*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OpenObject(LONG mode) override
    {
        openMode = mode;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CloseObject() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetProperty(LONG id, VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE GetAllProperties(LONG*, LONG**, VARIANT**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PutProperty(LONG, VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetParentItem(const GUID*, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateItemDescriptor(const GUID*, void**) override { return E_NOTIMPL; }

    // The property that holds the picture (0: none) and the picture's bytes.
    LONG pictureId = 0;
    std::string pictureBytes;
    HRESULT writeResult = S_OK;
    std::vector<LONG> asked;
    LONG openMode = 0;
    // The size the temporary file had when the picture was asked to write itself into it.
    LONGLONG sizeBeforeWrite = -1;
    // When set, a write signals `writeEntered` and then hangs until `writeRelease` (at most 30 s).
    HANDLE writeEntered = nullptr;
    HANDLE writeRelease = nullptr;
};

class Manager : public IKavCsManager, public Counted<Manager> {
public:
    FAKE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE OpenManager(LONG a, LONG b, LONG c, LONG d) override;
    HRESULT STDMETHODCALLTYPE GetMediaObject(const GUID*, IKavCsMedia* source, const GUID* riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE GetConverter(const GUID*, IKavCsMedia* source, const GUID*, IKavCsMedia* destination,
                                           const GUID* riid, void** ppv) override;
    HRESULT STDMETHODCALLTYPE GetRenderer(const GUID*, IKavCsMedia*, const GUID*, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE FindMedia(const GUID*, IKavCsMedia*, const GUID*, void**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetDeviceCallback(const GUID*, IUnknown* callback) override;
    HRESULT STDMETHODCALLTYPE CreateMedia(LONG kind, const GUID* riid, void** ppv) override;

    PlayerScript script;
    // Sources the manager has no converter for (a file that exists but does not play).
    std::set<std::wstring> unplayable;
    // Every player and file object handed out, newest last (the manager keeps a reference).
    std::vector<fw::ComPtr<Player>> players;
    fw::ComPtr<FileObject> file;
    // Sources of converters (the user-interface thread's opens).
    std::vector<std::wstring> sourcePaths;
    // Sources of file objects, which the album-art worker asks for on its own thread.
    std::mutex objectLock;
    std::vector<std::wstring> objectPaths;
    std::vector<LONG> destinationKinds;
    std::wstring openArguments;
    IUnknown* deviceCallback = nullptr;
    CallbackSlot deviceEvents; // the same callback, for a test's event thread
    int deviceCallbackCalls = 0;
};

} // namespace fake
