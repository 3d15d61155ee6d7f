/*
 * Scripted COM objects that stand in for a media framework while the music controller is tested.
 * The manager creates descriptors and players and hands out the one file object a test has set;
 * the file object in turn creates a picture that writes scripted bytes to disk. Calls are mostly
 * recorded before their scripted result is looked at, so a test can see requests that were refused
 * too. Callbacks are kept as raw pointers and also placed in a slot, whose setter waits for
 * deliveries under way.
 */
#include "FakeFramework.h"

#include <cstdio>

namespace fake {

namespace {

// The cast at the call site picks T, and that exact base pointer is stored: a class with several
// interfaces has a different address for each. The reference added here belongs to the caller.
template <class T> HRESULT Hand(T* object, void** ppv)
{
    object->AddRef();
    *ppv = object;
    return S_OK;
}

class Picture : public IKavCsBinaryProperty, public Counted<Picture> {
public:
    explicit Picture(FileObject* owner) : m_owner(owner) {}
    FAKE_IUNKNOWN
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override
    {
        *ppv = nullptr;
        if (riid == IID_IUnknown || riid == IID_IKavCsBinaryProperty) {
            return Hand(static_cast<IKavCsBinaryProperty*>(this), ppv);
        }
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetProperty(LONG, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PutProperty(LONG, VARIANT) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetData(LONG*, BYTE**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PutData(LONG, BYTE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReadFromFile(BSTR) override { return E_NOTIMPL; }
    // Writes into the existing file from its start without truncating it, as a careless writer would.
    HRESULT STDMETHODCALLTYPE WriteToFile(BSTR name) override
    {
        // OPEN_EXISTING makes a missing file an error (code 2 comes back as 0x80070002), and share
        // mode 0 makes the open fail while another handle has the file open for writing.
        fw::UniqueHandle file(
            ::CreateFileW(name, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            return HRESULT_FROM_WIN32(::GetLastError());
        }
        LARGE_INTEGER size{};
        ::GetFileSizeEx(file.get(), &size);
        // Recorded before the hang and the scripted failure, so the size is known even when
        // nothing is written.
        m_owner->sizeBeforeWrite = size.QuadPart;
        // Both events are needed for the hang. The file stays open exclusively meanwhile, and
        // after 30 seconds the write goes on without the release.
        if (m_owner->writeEntered && m_owner->writeRelease) {
            ::SetEvent(m_owner->writeEntered);
            ::WaitForSingleObject(m_owner->writeRelease, 30000);
        }
        if (FAILED(m_owner->writeResult)) {
            return m_owner->writeResult;
        }
        DWORD written = 0;
        const std::string& bytes = m_owner->pictureBytes;
        // Bytes past the end of the picture survive: 4 bytes written over a 10-byte file leave it
        // 10 long, with the last 6 unchanged.
        if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
            return E_FAIL;
        }
        return S_OK;
    }

private:
    fw::ComPtr<FileObject> m_owner;
};

} // namespace

HRESULT Media::QueryInterface(REFIID riid, void** ppv)
{
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKavCsMedia) {
        return Hand(static_cast<IKavCsMedia*>(this), ppv);
    }
    return E_NOINTERFACE;
}

// An id held in both maps answers with its number. A string is a fresh BSTR that the caller must
// free, and an unknown id leaves the variant empty.
HRESULT Media::GetProperty(LONG id, VARIANT* value)
{
    ::VariantInit(value);
    if (numbers.count(id)) {
        value->vt = VT_I4;
        value->lVal = numbers[id];
        return S_OK;
    }
    if (strings.count(id)) {
        value->vt = VT_BSTR;
        value->bstrVal = ::SysAllocString(strings[id].c_str());
        return S_OK;
    }
    return KAVCS_E_UNSUPPORTED;
}

HRESULT Media::PutProperty(LONG id, VARIANT value)
{
    if (value.vt == VT_I4) {
        numbers[id] = value.lVal;
    } else if (value.vt == VT_BSTR) {
        // A null BSTR is a valid empty string, but a std::wstring must not be built from a null
        // pointer.
        strings[id] = value.bstrVal ? value.bstrVal : L"";
    } else {
        return E_INVALIDARG;
    }
    return S_OK;
}

HRESULT Player::QueryInterface(REFIID riid, void** ppv)
{
    *ppv = nullptr;
    // IUnknown is always answered through the converter base, because COM identity needs one and
    // the same pointer whichever interface is asked.
    if (riid == IID_IUnknown || riid == IID_IKavCsConverter) {
        return Hand(static_cast<IKavCsConverter*>(this), ppv);
    }
    if (riid == IID_IKavCsPlayer) {
        return Hand(static_cast<IKavCsPlayer*>(this), ppv);
    }
    // The optional interfaces depend on the script, so a test can offer a player without a graph
    // or track control.
    if (riid == IID_IKavCsPlayerGraph && script.graph) {
        return Hand(static_cast<IKavCsPlayerGraph*>(this), ppv);
    }
    if (riid == IID_IKavCsTrackControl && script.cd) {
        return Hand(static_cast<IKavCsTrackControl*>(this), ppv);
    }
    return E_NOINTERFACE;
}

HRESULT Player::SetConverterCallback(const GUID* riid, IUnknown* unknown)
{
    callback = unknown;
    // Blocks until running deliveries have returned, so calling this from inside a delivery would
    // wait for itself. The callback is stored even when a scripted failure follows.
    events.Set(unknown);
    // Removing the callback succeeds whatever callbackResult says.
    if (!unknown) {
        return S_OK;
    }
    if (script.callbackResult != S_OK) {
        return script.callbackResult;
    }
    return unknown && riid && *riid == IID_IKavCsConverterCallback ? S_OK : E_INVALIDARG;
}

HRESULT Player::Play()
{
    calls.push_back(L"Play");
    // Only an exact S_OK moves the state; S_FALSE, though a success code, is returned with the
    // state unchanged. Stop, Pause and Seek follow the same rule.
    if (script.playResult == S_OK) {
        script.state = kavcs::kStatePlaying;
    }
    return script.playResult;
}

HRESULT Player::Stop()
{
    calls.push_back(L"Stop");
    if (script.stopResult == S_OK) {
        script.state = kavcs::kStateStopped;
    }
    return script.stopResult;
}

HRESULT Player::Pause(LONG pause)
{
    calls.push_back(pause ? L"Pause 1" : L"Pause 0");
    if (script.pauseResult == S_OK) {
        script.state = pause ? kavcs::kStatePaused : kavcs::kStatePlaying;
    }
    return script.pauseResult;
}

HRESULT Player::GetDuration(LONGLONG* duration)
{
    *duration = script.duration;
    return S_OK;
}

HRESULT Player::GetPosition(LONGLONG* position)
{
    *position = script.position;
    return S_OK;
}

HRESULT Player::Seek(LONGLONG distance)
{
    calls.push_back(L"Seek " + std::to_wstring(distance));
    // The distance is taken as an absolute position and not held to the duration: Seek(5000) gives
    // 5000 from wherever playback was.
    if (script.seekResult == S_OK) {
        script.position = distance;
    }
    return script.seekResult;
}

HRESULT Player::GetState(LONG* state)
{
    *state = script.state;
    return S_OK;
}

HRESULT Player::InsertFilter(const GUID* clsid, LPCWSTR name, LPCWSTR inputPin, LPCWSTR outputPin, const GUID* riid,
                             void** ppv)
{
    // The request is noted before the scripted failure. Both clsid and riid must be non-null,
    // while the names may be null.
    calls.push_back(L"InsertFilter");
    insertedClsid = *clsid;
    insertedName = name ? name : L"";
    insertedInput = inputPin ? inputPin : L"";
    insertedOutput = outputPin ? outputPin : L"";
    *ppv = nullptr;
    if (FAILED(script.insertResult)) {
        return script.insertResult;
    }
    // An unconnected grabber: enough for the controller to set it up.
    return ::CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, *riid, ppv);
}

HRESULT Player::GetTrackCount(LONG* count)
{
    *count = script.trackCount;
    return S_OK;
}

HRESULT Player::NextTrack()
{
    calls.push_back(L"Next");
    // No limit applies: from track 12 of 12 this gives 13, just as PreviousTrack goes from 0 to
    // -1.
    ++currentTrack;
    return S_OK;
}

HRESULT Player::PreviousTrack()
{
    calls.push_back(L"Previous");
    --currentTrack;
    return S_OK;
}

HRESULT Player::SelectTrack(LONG track)
{
    calls.push_back(L"Select " + std::to_wstring(track));
    currentTrack = track;
    return S_OK;
}

HRESULT Player::GetCurrentTrack(LONG* track)
{
    *track = currentTrack;
    return S_OK;
}

HRESULT FileObject::QueryInterface(REFIID riid, void** ppv)
{
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKavCsObject) {
        return Hand(static_cast<IKavCsObject*>(this), ppv);
    }
    if (riid == IID_IKavCsItem) {
        return Hand(static_cast<IKavCsItem*>(this), ppv);
    }
    return E_NOINTERFACE;
}

HRESULT FileObject::GetProperty(LONG id, VARIANT* value)
{
    ::VariantInit(value);
    asked.push_back(id);
    if (id != pictureId) {
        return KAVCS_E_UNSUPPORTED;
    }
    value->vt = VT_UNKNOWN;
    // The new picture's initial reference passes to the variant, so clearing the variant releases
    // it.
    value->punkVal = new Picture(this);
    return S_OK;
}

HRESULT Manager::QueryInterface(REFIID riid, void** ppv)
{
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKavCsManager) {
        return Hand(static_cast<IKavCsManager*>(this), ppv);
    }
    return E_NOINTERFACE;
}

HRESULT Manager::OpenManager(LONG a, LONG b, LONG c, LONG d)
{
    openArguments =
        std::to_wstring(a) + L"," + std::to_wstring(b) + L"," + std::to_wstring(c) + L"," + std::to_wstring(d);
    return S_OK;
}

HRESULT Manager::GetMediaObject(const GUID*, IKavCsMedia* source, const GUID* riid, void** ppv)
{
    *ppv = nullptr;
    // The cast is unchecked, so the source must be a Media of this namespace, as CreateMedia hands
    // out.
    auto* media = static_cast<Media*>(source);
    {
        // Asked by the album-art worker beside the test's own thread.
        std::lock_guard<std::mutex> guard(objectLock);
        // Checking count first keeps the [] lookup from adding an empty path to the caller's
        // descriptor.
        objectPaths.push_back(media->strings.count(kavcs::kPropPath) ? media->strings[kavcs::kPropPath] : L"");
    }
    if (!file) {
        return KAVCS_E_UNSUPPORTED;
    }
    return file->QueryInterface(*riid, ppv);
}

HRESULT Manager::GetConverter(const GUID*, IKavCsMedia* source, const GUID*, IKavCsMedia* destination, const GUID* riid,
                              void** ppv)
{
    *ppv = nullptr;
    auto* media = static_cast<Media*>(source);
    sourcePaths.push_back(media->strings.count(kavcs::kPropPath) ? media->strings[kavcs::kPropPath] : L"");
    auto* target = static_cast<Media*>(destination);
    // 0 stands for a destination whose media kind was never set.
    destinationKinds.push_back(target->numbers.count(kavcs::kPropMediaKind) ? target->numbers[kavcs::kPropMediaKind]
                                                                            : 0);
    if (unplayable.count(sourcePaths.back()) != 0) {
        return E_FAIL;
    }
    fw::ComPtr<Player> player;
    // The player copies the script now; later changes to the manager's script affect only players
    // created afterwards.
    player.Attach(new Player(script));
    // This extra reference keeps the player readable by the test after the controller has released
    // it.
    players.push_back(player);
    return player->QueryInterface(*riid, ppv);
}

HRESULT Manager::SetDeviceCallback(const GUID*, IUnknown* callback)
{
    ++deviceCallbackCalls;
    deviceCallback = callback;
    deviceEvents.Set(callback);
    return S_OK;
}

HRESULT Manager::CreateMedia(LONG kind, const GUID* riid, void** ppv)
{
    *ppv = nullptr;
    if (kind != kavcs::kDescriptorPlain) {
        return E_INVALIDARG;
    }
    fw::ComPtr<Media> media;
    // The count goes from 1 to 2 in QueryInterface and back to 1 when the local pointer goes; for
    // an unsupported interface it reaches 0 and the descriptor deletes itself.
    media.Attach(new Media);
    return media->QueryInterface(*riid, ppv);
}

} // namespace fake
