#include "WmaFileConverter.h"

#include "MediaFileCheck.h"
#include "WmaFileIds.h"
#include "WmpEventSink.h"

#include "base/FileUtil.h"
#include "framework/AxHost.h"
#include "framework/Result.h"
#include "framework/Trace.h"
#include "plugins/kit/MediaProperties.h"

#include <cmath>

namespace wmafile {

const fw::QiEntry CWmaFileConverter::kQiTable[] = {
    FW_QI_ENTRY(CWmaFileConverter, IKavCsConverter, IID_IKavCsConverter),
    FW_QI_ENTRY(CWmaFileConverter, IKavCsPlayer, IID_IKavCsPlayer),
    FW_QI_ENTRY(CWmaFileConverter, IKavCsAudioControl, IID_IKavCsAudioControl), FW_QI_END};

namespace {

constexpr wchar_t kTraceContext[] = L"KavCsWmaFile";
constexpr wchar_t kOwnWindowClass[] = L"KavCsWmaFileConverter";
constexpr DWORD kHostStyle = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN; // 0x52000000
constexpr DWORD kHostExStyle = WS_EX_CLIENTEDGE;

// Windows are destroyed by the thread that made them, and never under the control while it is firing an
// event (a callback that closes or releases the converter would pull the control off the stack it runs on):
// then a posted WM_CLOSE, which the default procedure turns into DestroyWindow, ends them later.
void EndWindow(HWND window)
{
    if (!window || !::IsWindow(window)) {
        return;
    }
    if (CWmpEventSink::InEvent() || ::GetWindowThreadProcessId(window, nullptr) != ::GetCurrentThreadId()) {
        ::ShowWindow(window, SW_HIDE);
        if (!::PostMessageW(window, WM_CLOSE, 0, 0)) {
            fw::Trace(kTraceContext, L"a player window could not be closed");
        }
        return;
    }
    ::DestroyWindow(window);
}

// The object lets go of its window first: the window runs on the default procedure alone until it ends.
void EndWindow(fw::CHiddenWindow& window)
{
    EndWindow(window.UnsubclassWindow());
}

// Seconds of the control as whole milliseconds, cut toward zero; 0 for what no position can be.
LONGLONG Milliseconds(double seconds)
{
    double ms = seconds * 1000.0;
    if (!std::isfinite(ms) || ms >= 9.2e18 || ms <= -9.2e18) {
        return 0;
    }
    return static_cast<LONGLONG>(ms);
}

// The control is handed only a file on a disk whose container adds up: it faults inside itself on an empty
// file, on random bytes and on a device. A name that is no file is missing; a file that is refused is
// refused as a file plug-in refuses one it cannot read.
HRESULT CheckFile(const std::wstring& path)
{
    if (!IsPlainFile(path)) {
        return KAVCS_E_FILE_MISSING;
    }
    fw::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return KAVCS_E_READ_REFUSED;
    }
    LARGE_INTEGER size = {};
    if (::GetFileType(file.get()) != FILE_TYPE_DISK || !::GetFileSizeEx(file.get(), &size)) {
        return KAVCS_E_FILE_MISSING;
    }
    const FileReader read = [&](uint64_t offset, void* buffer, size_t count) {
        LARGE_INTEGER at = {};
        at.QuadPart = static_cast<LONGLONG>(offset);
        DWORD got = 0;
        return ::SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) &&
               ::ReadFile(file.get(), buffer, static_cast<DWORD>(count), &got, nullptr) && got == count;
    };
    if (!ContainerAddsUp(read, static_cast<uint64_t>(size.QuadPart))) {
        fw::Trace(kTraceContext, L"a file whose container does not add up was refused");
        return KAVCS_E_READ_REFUSED;
    }
    return S_OK;
}

} // namespace

LONG FrameworkState(LONG controlState)
{
    switch (controlState) {
    case wmppsStopped:
        return kavcs::kStateStopped;
    case wmppsPaused:
        return kavcs::kStatePaused;
    case wmppsPlaying:
        return kavcs::kStatePlaying;
    case wmppsScanForward:
        return kavcs::kStateFastForward;
    case wmppsScanReverse:
        return kavcs::kStateRewind;
    case wmppsBuffering:
    case wmppsWaiting:
    case wmppsTransitioning:
    case wmppsReady:
    case wmppsReconnecting:
        return 9;
    case wmppsMediaEnded:
        return kavcs::kStateStopped;
    default:
        return 0;
    }
}

HRESULT CWmaFileConverter::Create(REFIID iid, void** out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    return fw::ComGuard([&]() -> HRESULT {
        fw::ComPtr<CWmaFileConverter> converter;
        converter.Attach(new CWmaFileConverter());
        if (FAILED(converter->CreateOwnWindow())) {
            return E_FAIL;
        }
        return converter->QueryInterface(iid, out);
    });
}

CWmaFileConverter::~CWmaFileConverter()
{
    TearDownControl();
    EndWindow(m_window); // takes the host window with it
}

HRESULT CWmaFileConverter::CreateOwnWindow()
{
    // The hidden window handles no message itself.
    return m_window.Create(nullptr, kOwnWindowClass);
}

HRESULT CWmaFileConverter::CreateControl()
{
    m_cookie = 0;
    RECT client = {};
    ::GetClientRect(m_window.GetSafeHwnd(), &client);
    HINSTANCE module = fw::ComModuleHandle();
    RETURN_IF_FAILED(fw::RegisterAxHostClass(module, kHostWindowClass));
    m_host = ::CreateWindowExW(kHostExStyle, kHostWindowClass, L"", kHostStyle, client.left, client.top,
                               client.right - client.left, client.bottom - client.top, m_window.GetSafeHwnd(), nullptr,
                               module, nullptr);
    RETURN_HR_IF(E_FAIL, !m_host);

    fw::ComPtr<IUnknown> created;
    RETURN_IF_FAILED(fw::AxCreateControl(m_host, kPlayerControl, created.Put()));
    fw::ComPtr<IUnknown> control;
    RETURN_IF_FAILED(fw::AxGetControl(m_host, control.Put()));
    RETURN_IF_FAILED(control.As(IID_IWMPPlayer, m_player));

    m_sink.Attach(new CWmpEventSink());
    fw::ComPtr<IConnectionPointContainer> container;
    RETURN_IF_FAILED(m_player.As(IID_IConnectionPointContainer, container));
    if (FAILED(container->FindConnectionPoint(IID_IWMPEvents, m_point.Put()))) {
        // Wine's control offers only the dispinterface.
        RETURN_IF_FAILED(container->FindConnectionPoint(IID__WMPOCXEvents, m_point.Put()));
    }
    RETURN_IF_FAILED(m_point->Advise(static_cast<IWMPEvents*>(m_sink.Get()), &m_cookie));

    RETURN_IF_FAILED(m_player->get_controls(m_controls.Put()));
    RETURN_HR_IF(E_NOINTERFACE, !m_controls);
    m_sink->Attach(this);
    return S_OK;
}

void CWmaFileConverter::TearDownControl()
{
    if (m_sink) {
        // The control may hold the sink for a while after Unadvise.
        m_sink->Detach();
    }
    if (m_point) {
        if (m_cookie != 0) {
            HRESULT hr = m_point->Unadvise(m_cookie);
            if (FAILED(hr)) {
                fw::LogFailure(__FILE__, __LINE__, hr);
            }
        }
        m_point.Reset();
    }
    m_cookie = 0;
    m_sink.Reset();
    m_controls.Reset();
    if (m_player) {
        // Wine's control answers E_NOTIMPL; closing is a courtesy either way.
        (void)m_player->close();
        m_player.Reset();
    }
    // The host window holds the control: it goes with the control, not at the next creation.
    EndWindow(m_host);
    m_host = nullptr;
}

STDMETHODIMP CWmaFileConverter::SetConverterCsManager(const GUID*, IUnknown* unknown)
{
    m_manager.Reset();
    if (!unknown) {
        return E_FAIL;
    }
    return unknown->QueryInterface(IID_IKavCsManager, m_manager.PutVoid());
}

STDMETHODIMP CWmaFileConverter::SetConverterSource(const GUID*, IKavCsMedia* source)
{
    if (!source) {
        return E_POINTER;
    }
    // What came from the earlier source goes with it: a new source without a path must not play the old file.
    m_source.Reset();
    m_path.clear();
    m_key.Put();
    return fw::ComGuard([&]() -> HRESULT {
        RETURN_IF_FAILED(source->Clone(&IID_IKavCsMedia, m_source.PutVoid()));
        fw::ScopedBstr path;
        if (kavcs::ReadString(source, kavcs::kPropPath, path.Put())) {
            m_path.assign(path.Get(), ::SysStringLen(path.Get()));
        }
        kavcs::ReadString(source, kavcs::kPropKey, m_key.Put());
        // Play hands the path to an open control: a file the open would refuse ends that control here, so that
        // it never sees the file.
        if (m_controls) {
            const HRESULT checked = CheckFile(m_path);
            if (FAILED(checked)) {
                TearDownControl();
                return checked;
            }
        }
        return S_OK;
    });
}

STDMETHODIMP CWmaFileConverter::SetConverterDestination(const GUID*, IKavCsMedia* destination)
{
    if (!destination) {
        return E_POINTER;
    }
    m_destination.Reset();
    return destination->Clone(&IID_IKavCsMedia, m_destination.PutVoid());
}

STDMETHODIMP CWmaFileConverter::SetConverterCallback(const GUID*, IUnknown* unknown)
{
    m_callback = nullptr;
    return kavcs::CallbackOf(unknown, &m_callback);
}

STDMETHODIMP CWmaFileConverter::OpenConverter(LONG)
{
    return fw::ComGuard([&]() -> HRESULT {
        // A refused file changes nothing.
        const HRESULT checked = CheckFile(m_path);
        if (FAILED(checked)) {
            return checked;
        }
        TearDownControl();
        return CreateControl();
    });
}

STDMETHODIMP CWmaFileConverter::CloseConverter()
{
    return fw::ComGuard([&]() -> HRESULT {
        TearDownControl();
        return S_OK;
    });
}

HRESULT CWmaFileConverter::Settings(fw::ComPtr<IWMPSettings>& settings) const
{
    return m_player ? m_player.As(IID_IWMPSettings, settings) : E_FAIL;
}

STDMETHODIMP CWmaFileConverter::GetPlayCaps(ULONG* caps)
{
    if (!m_controls) {
        return E_FAIL;
    }
    if (!caps) {
        return E_INVALIDARG;
    }
    *caps = kPlayCaps;
    return S_OK;
}

STDMETHODIMP CWmaFileConverter::Play()
{
    if (!m_controls) {
        return E_FAIL;
    }
    return fw::ComGuard([&]() -> HRESULT {
        fw::ScopedBstr url(m_path.c_str());
        RETURN_HR_IF(E_OUTOFMEMORY, !url.Get());
        HRESULT hr = m_player->put_URL(url.Get());
        if (FAILED(hr)) {
            return hr;
        }
        // Setting the URL may fire events whose callback closes the converter.
        if (!m_controls) {
            return E_FAIL;
        }
        hr = m_controls->play();
        return FAILED(hr) ? hr : S_OK;
    });
}

STDMETHODIMP CWmaFileConverter::Stop()
{
    if (!m_controls) {
        return E_FAIL;
    }
    HRESULT hr = m_controls->stop();
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CWmaFileConverter::Pause(LONG pause)
{
    if (!m_controls) {
        return E_FAIL;
    }
    HRESULT hr = pause ? m_controls->pause() : m_controls->play();
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CWmaFileConverter::SetRate(double rate)
{
    if (!m_controls) {
        return E_FAIL;
    }
    fw::ComPtr<IWMPSettings> settings;
    HRESULT hr = Settings(settings);
    if (SUCCEEDED(hr)) {
        hr = settings->put_rate(rate);
    }
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CWmaFileConverter::GetRate(double* rate)
{
    if (!m_controls) {
        return E_FAIL;
    }
    if (!rate) {
        return E_INVALIDARG;
    }
    *rate = 0;
    fw::ComPtr<IWMPSettings> settings;
    HRESULT hr = Settings(settings);
    if (SUCCEEDED(hr)) {
        hr = settings->get_rate(rate);
    }
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CWmaFileConverter::FastForward()
{
    if (!m_controls) {
        return E_FAIL;
    }
    HRESULT hr = m_controls->fastForward();
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CWmaFileConverter::Rewind()
{
    if (!m_controls) {
        return E_FAIL;
    }
    HRESULT hr = m_controls->fastReverse();
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CWmaFileConverter::StopScan()
{
    if (!m_controls) {
        return E_FAIL;
    }
    fw::ComPtr<IWMPSettings> settings;
    HRESULT hr = Settings(settings);
    if (SUCCEEDED(hr)) {
        hr = settings->put_rate(1.0);
    }
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CWmaFileConverter::SetScanRate(LONG, LONG)
{
    return m_controls ? KAVCS_E_UNSUPPORTED : E_FAIL;
}

STDMETHODIMP CWmaFileConverter::GetScanRate(LONG*, LONG*)
{
    return m_controls ? KAVCS_E_UNSUPPORTED : E_FAIL;
}

STDMETHODIMP CWmaFileConverter::GetDuration(LONGLONG* duration)
{
    if (!m_controls) {
        return E_FAIL;
    }
    if (!duration) {
        return E_INVALIDARG;
    }
    *duration = 0;
    fw::ComPtr<IWMPMedia> media;
    // <wmp.h> names the getter of the current item "currentItem".
    HRESULT hr = m_controls->currentItem(media.Put());
    if (FAILED(hr)) {
        return hr;
    }
    if (!media) {
        return E_FAIL;
    }
    double seconds = 0;
    hr = media->get_duration(&seconds);
    if (FAILED(hr)) {
        return hr;
    }
    *duration = Milliseconds(seconds);
    return S_OK;
}

STDMETHODIMP CWmaFileConverter::GetPosition(LONGLONG* position)
{
    if (!m_controls) {
        return E_FAIL;
    }
    if (!position) {
        return E_INVALIDARG;
    }
    *position = 0;
    double seconds = 0;
    HRESULT hr = m_controls->get_currentPosition(&seconds);
    if (FAILED(hr)) {
        return hr;
    }
    *position = Milliseconds(seconds);
    return S_OK;
}

STDMETHODIMP CWmaFileConverter::Seek(LONGLONG distance)
{
    if (!m_controls) {
        return E_FAIL;
    }
    // Whole seconds: the milliseconds are dropped.
    HRESULT hr = m_controls->put_currentPosition(static_cast<double>(distance / 1000));
    return FAILED(hr) ? hr : S_OK;
}

STDMETHODIMP CWmaFileConverter::GetTimeFormatCaps(ULONG* caps)
{
    if (!m_controls) {
        return E_FAIL;
    }
    if (!caps) {
        return E_INVALIDARG;
    }
    *caps = kavcs::kTimeMilliseconds;
    return S_OK;
}

STDMETHODIMP CWmaFileConverter::GetTimeFormat(LONG* format)
{
    if (!m_controls) {
        return E_FAIL;
    }
    if (!format) {
        return E_INVALIDARG;
    }
    *format = kavcs::kTimeMilliseconds;
    return S_OK;
}

STDMETHODIMP CWmaFileConverter::SetTimeFormat(LONG format)
{
    if (!m_controls) {
        return E_FAIL;
    }
    return format == kavcs::kTimeMilliseconds ? S_OK : KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CWmaFileConverter::GetState(LONG* state)
{
    if (!m_controls) {
        return E_FAIL;
    }
    if (!state) {
        return E_INVALIDARG;
    }
    *state = 0;
    WMPPlayState controlState = wmppsUndefined;
    HRESULT hr = m_player->get_playState(&controlState);
    if (FAILED(hr)) {
        return hr;
    }
    *state = FrameworkState(controlState);
    return S_OK;
}

STDMETHODIMP CWmaFileConverter::SetVolume(LONG)
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CWmaFileConverter::GetVolume(LONG*)
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CWmaFileConverter::SetBalance(LONG)
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CWmaFileConverter::GetBalance(LONG*)
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CWmaFileConverter::Reserved7(LONG)
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CWmaFileConverter::Reserved8(LONG)
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CWmaFileConverter::Reserved9(LONG)
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CWmaFileConverter::Reserved10(LONG, LONG)
{
    return KAVCS_E_UNSUPPORTED;
}

void CWmaFileConverter::OnPlayStateChange(LONG controlState)
{
    if (controlState != wmppsMediaEnded || !m_callback) {
        return;
    }
    // The callback may release the converter: it stays alive until the call returns.
    fw::ComPtr<CWmaFileConverter> self(this);
    HRESULT hr = kavcs::SendConverterEvent(m_callback, m_key.Get(), kavcs::kEventItemEnded, kavcs::kStateStopped, 0);
    if (FAILED(hr)) {
        fw::Trace(kTraceContext, L"the end of a file was not taken by the callback");
    }
}

} // namespace wmafile
