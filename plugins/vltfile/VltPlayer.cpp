/*
 * Drives a handler's own player on behalf of the framework. SetUp takes in source and destination,
 * then fetches the handler and player on which the commands depend. An open asks the handler
 * whether the file may be played, picks one of several open calls, connects the event window and
 * routes the graph. Later commands go straight to the handler player and come back through
 * TranslateError, while events return as a registered window message. The path, the source values
 * and the m_opened flag are shared by the ways of opening.
 */
#include "VltPlayer.h"

#include "VltFileIds.h"
#include "VltTranslation.h"

#include "framework/Result.h"
#include "framework/Trace.h"
#include "plugins/kit/MediaProperties.h"

#include <dshow.h>

#include <cwchar>
#include <vector>

namespace vltfile {

// Lists what the object can ever answer for. QueryInterface below holds back the graph, audio and
// extension entries while the parts behind them are absent.
const fw::QiEntry CVltPlayer::kQiTable[] = {FW_QI_ENTRY(CVltPlayer, IKavCsConverter, IID_IKavCsConverter),
                                            FW_QI_ENTRY(CVltPlayer, IKavCsPlayer, IID_IKavCsPlayer),
                                            FW_QI_ENTRY(CVltPlayer, IKavCsVltFileOpen, IID_IKavCsVltFileOpen),
                                            FW_QI_ENTRY(CVltPlayer, IKavCsPlayerGraph, IID_IKavCsPlayerGraph),
                                            FW_QI_ENTRY(CVltPlayer, IKavCsAudioControl, IID_IKavCsAudioControl),
                                            FW_QI_ENTRY(CVltPlayer, IKavCsPlayerOpen, IID_IKavCsPlayerOpen),
                                            FW_QI_END};

namespace {

constexpr wchar_t kTraceContext[] = L"KavCsVltFile";
constexpr wchar_t kWindowClass[] = L"KavCsVltFileConverterForPlayback";
constexpr LONG kSoundDevice = 3;
constexpr LONG kFormatProtected = 257;
constexpr LONG kPropSecondText = 599;
constexpr LONG kPropExtendedOpen = 11196;
constexpr LONG kPropExtendedValue = 11197;
constexpr LONG kPropHexValue = 221;
constexpr ULONG kStatusMissingA = 0x9003;
constexpr ULONG kStatusMissingB = 0xD003;
// OpenConverter puts this in place of either status above when the disk shows no file at the path,
// so that TranslateResult works from the more exact cause.
constexpr ULONG kStatusFileMissing = 0xE006;
// Open modes of the handler player.
constexpr LONG kOpenPlain = 0;
// OpenForPlay picks between these two by its flag: 0 gives mode 1, any other value gives mode 3.
constexpr LONG kOpenForPlayOff = 1;
constexpr LONG kOpenForPlayOn = 3;

// The message number is given out by Windows at run time and is the same for every caller that
// registers the same string. It is asked for once, and 0 means that registration failed.
UINT PlayerEventMessage()
{
    static const UINT message = ::RegisterWindowMessageW(kPlayerEventMessage);
    return message;
}

// Returns 0 to 15, or -1 for any other character, so callers must test the sign before they use
// the result.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// Returns the first pin whose direction is input, connected or not, and an empty pointer for a
// null filter, a failed enumeration or a filter without inputs.
fw::ComPtr<IPin> FirstInputPin(IBaseFilter* filter)
{
    fw::ComPtr<IEnumPins> pins;
    if (!filter || FAILED(filter->EnumPins(pins.Put()))) {
        return {};
    }
    fw::ComPtr<IPin> pin;
    // Next reports the end with S_FALSE, which is also a success code, so the loop has to compare
    // with S_OK exactly.
    while (pins->Next(1, pin.Put(), nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_INPUT) {
            return pin;
        }
    }
    return {};
}

} // namespace

// The bytes behind the last decoded pair keep what the caller had there, so a caller that needs a
// defined tail must fill the array first, as OpenWithValue does.
void DecodeHexValue(const wchar_t* text, BYTE out[20])
{
    if (!text) {
        return;
    }
    // The first call only measures. With -1 as input length the count includes the terminating
    // zero, which is why one is taken off for the digit count below.
    int length = ::WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return;
    }
    std::vector<char> ansi(static_cast<size_t>(length));
    ::WideCharToMultiByte(CP_ACP, 0, text, -1, ansi.data(), length, nullptr, nullptr);
    size_t chars = static_cast<size_t>(length - 1);
    if (chars % 2 != 0) {
        return;
    }
    // i steps over characters and i / 2 over bytes, so 40 digits fill the array and further ones
    // are ignored. The text "1F" gives 1 * 16 + 15 = 31 in out[0].
    for (size_t i = 0; i < chars && i / 2 < 20; i += 2) {
        int high = HexDigit(ansi[i]);
        int low = HexDigit(ansi[i + 1]);
        if (high < 0 || low < 0) {
            return;
        }
        out[i / 2] = static_cast<BYTE>(high * 16 + low);
    }
}

// Builds the player through the overload below and then asks it for the interface. If that query
// fails, the local pointer is the last owner and the player goes away on return.
HRESULT CVltPlayer::Create(REFIID iid, void** out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    fw::ComPtr<CVltPlayer> player;
    HRESULT hr = Create(player);
    return FAILED(hr) ? hr : player->QueryInterface(iid, out);
}

// Makes the player together with its event window. The result is handed to out only after the
// window exists, so a failure leaves out empty.
HRESULT CVltPlayer::Create(fw::ComPtr<CVltPlayer>& out)
{
    out.Reset();
    return fw::ComGuard([&]() -> HRESULT {
        fw::ComPtr<CVltPlayer> player;
        player.Attach(new CVltPlayer());
        CVltPlayer* self = player.Get();
        const HRESULT made = player->m_window.Create(
            [self](UINT message, WPARAM wParam, LPARAM) {
                // Registration can fail and give 0, and 0 is also the number of WM_NULL. Without
                // the second test such a message would then be taken for a player event.
                if (message != PlayerEventMessage() || message == 0) {
                    return false;
                }
                // An exception must not travel out through the window procedure into Windows, so
                // the event is given up and traced instead.
                try {
                    self->OnHandlerEvent(wParam);
                } catch (...) {
                    fw::Trace(kTraceContext, L"a player event was dropped: it failed");
                }
                return true;
            },
            kWindowClass);
        if (FAILED(made)) {
            return E_FAIL;
        }
        PlayerEventMessage();
        out = std::move(player);
        return S_OK;
    });
}

CVltPlayer::~CVltPlayer()
{
    // First: no event reaches a player whose parts are going.
    m_window.DestroyWindow();
}

// Runs from the window lambda with the handler's event number in wParam. Without a callback, or
// for an event the translation does not know, it is dropped silently. The source's key goes along
// with the event.
void CVltPlayer::OnHandlerEvent(WPARAM event)
{
    LONG frameworkEvent = 0;
    if (!m_callback || !HandlerEventToFramework(static_cast<LONG>(event), &frameworkEvent)) {
        return;
    }
    // The callback may release the player: it stays alive until the call returns.
    fw::ComPtr<CVltPlayer> self(this);
    HRESULT hr = kavcs::SendConverterEvent(m_callback, m_key.Get(), frameworkEvent, 0, 0);
    if (FAILED(hr)) {
        fw::Trace(kTraceContext, L"a player event was not taken by the callback");
    }
}

// The answer depends on what SetUp obtained, so these interfaces should be asked for after it. A
// refused query also nulls the caller's pointer, as COM requires.
STDMETHODIMP CVltPlayer::QueryInterface(REFIID iid, void** out)
{
    bool graphOnly = ::IsEqualIID(iid, IID_IKavCsPlayerGraph) || ::IsEqualIID(iid, IID_IKavCsAudioControl);
    if ((graphOnly && !m_graph) || (::IsEqualIID(iid, IID_IKavCsPlayerOpen) && !m_extension)) {
        if (out) {
            *out = nullptr;
        }
        return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(iid, out);
}

// Lets go in the reverse order of acquisition: extension and graph were queried from the player,
// and the player was made by the handler.
void CVltPlayer::ReleaseHandler()
{
    m_extension.Reset();
    m_graph.Reset();
    m_player.Reset();
    m_handler.Reset();
}

// The source and destination are stored first because Ready judges them and the handler is looked
// up by the stored path. A graph or extension that cannot be had is no error: the result is that
// of CreatePlayer, and the methods that need the part return E_FAIL.
HRESULT CVltPlayer::SetUp(CVltHandlerManager& manager, const GUID* riidSource, IKavCsMedia* source,
                          const GUID* riidDestination, IKavCsMedia* destination)
{
    if (!source || !destination) {
        return E_POINTER;
    }
    HRESULT hr = SetConverterSource(riidSource, source);
    if (FAILED(hr)) {
        return hr;
    }
    hr = SetConverterDestination(riidDestination, destination);
    if (FAILED(hr)) {
        return hr;
    }
    hr = Ready();
    if (FAILED(hr)) {
        return hr;
    }
    ReleaseHandler();
    BOOL oldHandler = FALSE;
    hr = manager.GetPlaybackHandler(m_path.Get(), &IID_IVltFileHandler, m_handler.PutVoid(), &oldHandler);
    if (FAILED(hr)) {
        return hr;
    }
    // A success code with a null pointer is treated as a failure here and for the player below,
    // since later calls use both without asking again.
    if (!m_handler) {
        return E_POINTER;
    }
    hr = m_handler->CreatePlayer(&IID_IVltPlayer, m_player.PutVoid());
    if (FAILED(hr) || !m_player) {
        ReleaseHandler();
        return FAILED(hr) ? hr : E_POINTER;
    }
    if (FAILED(m_player.As(IID_IVltPlayerGraph, m_graph))) {
        m_graph.Reset();
    }
    // The extension is not even asked for when the manager reports an old handler; OpenWithValue,
    // SetPlayerValue and the extended open then fail.
    if (!oldHandler && FAILED(m_player.As(IID_IVltPlayerEx, m_extension))) {
        m_extension.Reset();
    }
    return hr;
}

// The old manager is dropped before the new one is queried, so after a failure there is none.
// RouteGraph then fails for a destination that names a device.
STDMETHODIMP CVltPlayer::SetConverterCsManager(const GUID*, IUnknown* unknown)
{
    m_manager.Reset();
    if (!unknown || FAILED(unknown->QueryInterface(IID_IKavCsManager, m_manager.PutVoid())) || !m_manager) {
        return E_FAIL;
    }
    return S_OK;
}

// Reads everything a later open needs out of the source, so the source itself is not kept. Missing
// properties are no error, and an unsuitable file type is only noted in m_accepted, which makes
// Ready fail later.
STDMETHODIMP CVltPlayer::SetConverterSource(const GUID*, IKavCsMedia* source)
{
    if (!source) {
        return E_POINTER;
    }
    return fw::ComGuard([&]() -> HRESULT {
        // Acceptance, strings and description start afresh, so that a second source does not
        // inherit them or append to the former description.
        m_accepted = true;
        m_path.Put();
        m_key.Put();
        m_secondText.Put();
        m_description.clear();
        // These four are taken as strings whatever their type.
        kavcs::ReadAsString(source, kavcs::kPropPath, m_path.Put());
        kavcs::ReadAsString(source, kavcs::kPropKey, m_key.Put());
        LONG number = 0;
        // A source without a file type stays accepted. Of the types given, 257 adds a format entry
        // to the description, 262 and 272 pass without one, and any other number is refused.
        if (kavcs::ReadLong(source, kavcs::kPropFileType, &number)) {
            if (number == kFormatProtected) {
                m_description += L"&fmt=audio/x-vaultune";
            } else if (number != 262 && number != 272) {
                m_accepted = false;
            }
        }
        wchar_t text[64];
        // Splits milliseconds into clock parts: 3725042 gives 1 hour, 2 minutes, 5 seconds and 42
        // milliseconds, written as "&time=01:02:05.042".
        if (kavcs::ReadLong(source, kavcs::kPropDuration, &number)) {
            ::swprintf(text, 64, L"&time=%02d:%02d:%02d.%03d", static_cast<int>(number / 3600000),
                       static_cast<int>(number / 60000 % 60), static_cast<int>(number / 1000 % 60),
                       static_cast<int>(number % 1000));
            m_description += text;
        }
        const struct {
            LONG id;
            const wchar_t* format;
        } kNumbers[] = {{kavcs::kPropSize, L"&size=%d"},
                        {kavcs::kPropSamplingRate, L"&freq=%d"},
                        {kavcs::kPropChannels, L"&ch=%d"}};
        // Each entry is added only if the source has the property, so the description holds no
        // made-up zeros. Two channels add "&ch=2".
        for (const auto& entry : kNumbers) {
            if (kavcs::ReadLong(source, entry.id, &number)) {
                ::swprintf(text, 64, entry.format, static_cast<int>(number));
                m_description += text;
            }
        }
        kavcs::ReadAsString(source, kPropSecondText, m_secondText.Put());
        // Only the exact value 1 switches to the extended open; a missing property or any other
        // number leaves it off.
        m_extendedOpen = kavcs::ReadLong(source, kPropExtendedOpen, &number) && number == 1;
        fw::ScopedBstr hex;
        if (kavcs::ReadAsString(source, kPropHexValue, hex.Put())) {
            DecodeHexValue(hex.Get(), m_value);
        }
        LONGLONG size = 0;
        if (kavcs::ReadLongLong(source, kavcs::kPropSize, &size)) {
            m_size = static_cast<LONG>(size & 0xFFFFFFFF);
        }
        // Without this property the member keeps its value, which is 5000 in a new player.
        if (kavcs::ReadLong(source, kPropExtendedValue, &number)) {
            m_extendedValue = number;
        }
        return S_OK;
    });
}

// Keeps a clone instead of the caller's object, and both Ready and RouteGraph read from that
// clone. The former destination is gone even when cloning fails, and Ready then refuses to open.
STDMETHODIMP CVltPlayer::SetConverterDestination(const GUID*, IKavCsMedia* destination)
{
    if (!destination) {
        return E_POINTER;
    }
    m_destination.Reset();
    return destination->Clone(&IID_IKavCsMedia, m_destination.PutVoid());
}

// Reports success even when no callback can be found. The pointer is then null and OnHandlerEvent
// drops the events.
STDMETHODIMP CVltPlayer::SetConverterCallback(const GUID*, IUnknown* unknown)
{
    m_callback = nullptr;
    if (FAILED(kavcs::CallbackOf(unknown, &m_callback))) {
        m_callback = nullptr;
    }
    return S_OK;
}

// Passes only with a destination of media kind 3, a path that is not empty and a source whose file
// type was accepted. SetUp, OpenConverter and OpenWithValue all depend on it.
HRESULT CVltPlayer::Ready() const
{
    LONG kind = 0;
    bool ready = m_destination && kavcs::ReadLong(m_destination.Get(), kavcs::kPropMediaKind, &kind) &&
                 kind == kSoundDevice && m_path.Get() && ::SysStringLen(m_path.Get()) > 0 && m_accepted;
    return ready ? S_OK : E_FAIL;
}

// A refusal comes as a bit in the status of a call that itself succeeded, so both have to be
// tested. The status is left for the caller, who passes it to TranslateResult for the precise
// error.
HRESULT CVltPlayer::CheckForPlay(ULONG* status)
{
    HRESULT hr = m_handler->CheckForPlay(m_path.Get(), status);
    if (FAILED(hr)) {
        return hr;
    }
    return (*status & vaultune::kStatusRefused) ? E_FAIL : S_OK;
}

// Closes whatever was open, asks the handler, then opens in one of three ways. It makes the check
// itself instead of calling CheckForPlay because two of the refusals need a look at the disk
// first.
STDMETHODIMP CVltPlayer::OpenConverter(LONG)
{
    return fw::ComGuard([&]() -> HRESULT {
        HRESULT hr = Restart();
        if (FAILED(hr)) {
            return hr;
        }
        ULONG status = 1;
        hr = m_handler->CheckForPlay(m_path.Get(), &status);
        if (SUCCEEDED(hr) && (status & vaultune::kStatusRefused)) {
            if (status == kStatusMissingA || status == kStatusMissingB) {
                // For these two statuses the file may simply not be there. An absent path or a
                // directory changes the status to 0xE006; an existing file keeps the handler's own
                // status.
                DWORD attributes = ::GetFileAttributesW(m_path.Get());
                if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
                    // GetLastError is read before any other call can overwrite it. Denied access
                    // proves nothing about whether the file exists, so it gets its own result and
                    // skips the translation.
                    if (attributes == INVALID_FILE_ATTRIBUTES && ::GetLastError() == ERROR_ACCESS_DENIED) {
                        (void)m_player->Close();
                        return KAVCS_E_ACCESS_REFUSED;
                    }
                    status = kStatusFileMissing;
                }
            }
            hr = E_FAIL;
        }
        if (SUCCEEDED(hr)) {
            // A player that accepts a description is preferred, then the extended open if the
            // source asked for it, then the plain open.
            fw::ComPtr<IVltPlayerSource> described;
            if (SUCCEEDED(m_player.As(IID_IVltPlayerSource, described)) && described) {
                fw::ScopedBstr description(m_description.c_str());
                // The description is handed over before Open, and if it is not taken the file is
                // not opened.
                hr = described->SetDescription(description.Get());
                if (SUCCEEDED(hr)) {
                    hr = described->Open(m_path.Get(), m_secondText.Get());
                }
            } else if (m_extendedOpen) {
                hr = ExtendedOpen();
            } else {
                hr = m_player->Open(m_path.Get(), kOpenPlain);
            }
        }
        return Finish(hr, status);
    });
}

// The result of the close is ignored on purpose: a player with nothing to close may report a
// failure, and that must not stop the new open. The pointer test comes first because the callers
// use both pointers right afterwards.
HRESULT CVltPlayer::Restart()
{
    if (!m_player || !m_handler) {
        return E_FAIL;
    }
    (void)CloseConverter();
    return Ready();
}

// Uses the values read from the source, whereas OpenWithValue takes them from its caller.
HRESULT CVltPlayer::ExtendedOpen()
{
    return m_extension ? m_extension->OpenWithValue(m_path.Get(), m_value, m_size, m_extendedValue, 0) : E_FAIL;
}

// After the handler player opened the file: the graph is routed and the player gets the event window, then
// it counts as opened. A failure on the way closes the handler player again.
HRESULT CVltPlayer::Finish(HRESULT hr, ULONG status)
{
    // hr may arrive as a failure of the check or the open. Both steps are then skipped, and only
    // the close and the translation remain.
    if (SUCCEEDED(hr)) {
        hr = RouteGraph();
    }
    if (SUCCEEDED(hr)) {
        hr = m_player->SetEventWindow(m_window.GetSafeHwnd(), PlayerEventMessage());
    }
    if (SUCCEEDED(hr)) {
        m_opened = true;
    } else {
        (void)m_player->Close();
    }
    return TranslateResult(hr, status);
}

// Swaps the audio renderer in the handler's graph for the framework's. All the parts are collected
// before the graph is touched; then the old renderer is disconnected and removed, and the new one
// is added and joined to the output that became free.
HRESULT CVltPlayer::RouteGraph()
{
    fw::ScopedVariant device;
    if (!m_destination || FAILED(m_destination->GetProperty(kavcs::kPropDeviceName, device.Put()))) {
        return S_OK; // the handler's own renderer plays
    }
    fw::ComPtr<IGraphBuilder> graph;
    HRESULT hr = QueryGraphInterface(&IID_IGraphBuilder, graph.PutVoid());
    if (FAILED(hr) || !graph) {
        return FAILED(hr) ? hr : E_FAIL;
    }
    if (!m_manager) {
        return E_FAIL;
    }
    fw::ComPtr<IBaseFilter> renderer;
    hr = m_manager->GetRenderer(&IID_IKavCsMedia, m_destination.Get(), &IID_IBaseFilter, renderer.PutVoid());
    if (FAILED(hr) || !renderer) {
        return FAILED(hr) ? hr : E_FAIL;
    }
    fw::ComPtr<IBaseFilter> current;
    hr = FindAudioFilter(&IID_IBaseFilter, current.PutVoid());
    if (FAILED(hr) || !current) {
        return FAILED(hr) ? hr : E_FAIL;
    }
    fw::ComPtr<IPin> currentIn = FirstInputPin(current.Get());
    if (!currentIn) {
        return E_FAIL;
    }
    // QueryId allocates the string and the caller must free it. That is done before the result of
    // DisconnectPin is judged, so the failing path frees it too.
    LPWSTR pinId = nullptr;
    RETURN_IF_FAILED(currentIn->QueryId(&pinId));
    fw::ComPtr<IPin> freedIn;
    fw::ComPtr<IPin> freedOut;
    hr = DisconnectPin(&IID_IBaseFilter, current.Get(), pinId, &IID_IPin, freedIn.PutVoid(), freedOut.PutVoid());
    ::CoTaskMemFree(pinId);
    // freedOut is the pin that used to feed the old renderer. Without it there is nothing to
    // connect the new one to.
    if (FAILED(hr) || !freedOut) {
        return FAILED(hr) ? hr : E_FAIL;
    }
    RETURN_IF_FAILED(graph->RemoveFilter(current.Get()));
    fw::ComPtr<IPin> rendererIn = FirstInputPin(renderer.Get());
    if (!rendererIn) {
        return E_FAIL;
    }
    // The filter graph connects only pins of filters it contains, so the renderer has to be added
    // before Connect.
    RETURN_IF_FAILED(graph->AddFilter(renderer.Get(), L"AudioRenderer"));
    return graph->Connect(freedOut.Get(), rendererIn.Get());
}

// Close is called even if Stop failed, and the first failure is the one reported. If Stop fails
// and Close succeeds, the caller gets the error of Stop and m_opened stays set.
STDMETHODIMP CVltPlayer::CloseConverter()
{
    if (!m_player) {
        return E_FAIL;
    }
    HRESULT stopped = m_player->Stop();
    HRESULT closed = m_player->Close();
    HRESULT hr = FAILED(stopped) ? stopped : closed;
    if (SUCCEEDED(hr)) {
        m_opened = false;
    }
    return TranslateError(hr);
}

STDMETHODIMP CVltPlayer::GetPlayCaps(ULONG*)
{
    return m_player ? S_OK : E_FAIL;
}

STDMETHODIMP CVltPlayer::Play()
{
    return m_player ? TranslateError(m_player->Play()) : E_FAIL;
}

STDMETHODIMP CVltPlayer::Stop()
{
    return m_player ? TranslateError(m_player->Stop()) : E_FAIL;
}

// One method serves both directions: 0 resumes, any other value pauses.
STDMETHODIMP CVltPlayer::Pause(LONG pause)
{
    if (!m_player) {
        return E_FAIL;
    }
    return TranslateError(pause ? m_player->Pause() : m_player->Resume());
}

STDMETHODIMP CVltPlayer::SetRate(double rate)
{
    return m_player ? TranslateError(m_player->SetRate(rate)) : E_FAIL;
}

STDMETHODIMP CVltPlayer::GetRate(double* rate)
{
    return m_player ? TranslateError(m_player->GetRate(rate)) : E_FAIL;
}

STDMETHODIMP CVltPlayer::FastForward()
{
    return m_player ? TranslateError(m_player->FastForward()) : E_FAIL;
}

STDMETHODIMP CVltPlayer::Rewind()
{
    return m_player ? TranslateError(m_player->Rewind()) : E_FAIL;
}

STDMETHODIMP CVltPlayer::StopScan()
{
    return m_player ? TranslateError(m_player->StopScan()) : E_FAIL;
}

STDMETHODIMP CVltPlayer::SetScanRate(LONG play, LONG skip)
{
    return m_player ? TranslateError(m_player->SetScanRate(play, skip)) : E_FAIL;
}

STDMETHODIMP CVltPlayer::GetScanRate(LONG* play, LONG* skip)
{
    return m_player ? TranslateError(m_player->GetScanRate(play, skip)) : E_FAIL;
}

// The handler player counts in 32 bits, so the value is fetched into a LONG and widened. It starts
// at 0 and is stored even when the call fails.
STDMETHODIMP CVltPlayer::GetDuration(LONGLONG* duration)
{
    if (!m_player) {
        return E_FAIL;
    }
    if (!duration) {
        return E_POINTER;
    }
    LONG value = 0;
    HRESULT hr = m_player->GetDuration(&value);
    *duration = value;
    return TranslateError(hr);
}

STDMETHODIMP CVltPlayer::GetPosition(LONGLONG* position)
{
    if (!m_player) {
        return E_FAIL;
    }
    if (!position) {
        return E_POINTER;
    }
    LONG value = 0;
    HRESULT hr = m_player->GetPosition(&value);
    *position = value;
    return TranslateError(hr);
}

STDMETHODIMP CVltPlayer::Seek(LONGLONG distance)
{
    // Keeping the low 32 bits preserves the sign of any distance that fits a LONG: -5000 becomes
    // 0xFFFFEC78, which is -5000 again after the cast.
    return m_player ? TranslateError(m_player->Seek(static_cast<LONG>(distance & 0xFFFFFFFF), 1)) : E_FAIL;
}

STDMETHODIMP CVltPlayer::GetTimeFormatCaps(ULONG* caps)
{
    if (!m_player) {
        return E_FAIL;
    }
    if (!caps) {
        return E_POINTER;
    }
    *caps = kavcs::kTimeMilliseconds;
    return S_OK;
}

STDMETHODIMP CVltPlayer::GetTimeFormat(LONG* format)
{
    if (!m_player) {
        return E_FAIL;
    }
    if (!format) {
        return E_POINTER;
    }
    *format = kavcs::kTimeMilliseconds;
    return S_OK;
}

// Milliseconds is the one format offered by the two getters above, so nothing has to be switched
// and other formats are turned down.
STDMETHODIMP CVltPlayer::SetTimeFormat(LONG format)
{
    if (!m_player) {
        return E_FAIL;
    }
    return format == kavcs::kTimeMilliseconds ? S_OK : KAVCS_E_UNSUPPORTED;
}

// A state the translation does not know gives E_FAIL and leaves the caller's variable unwritten.
STDMETHODIMP CVltPlayer::GetState(LONG* state)
{
    if (!m_player) {
        return E_FAIL;
    }
    if (!state) {
        return E_POINTER;
    }
    SHORT handlerState = 0;
    HRESULT hr = m_player->GetState(&handlerState);
    if (FAILED(hr)) {
        return TranslateError(hr);
    }
    return HandlerStateToFramework(handlerState, state) ? S_OK : E_FAIL;
}

// Opens like OpenConverter, but always through the extension and with the caller's values instead
// of the source's.
STDMETHODIMP CVltPlayer::OpenWithValue(BSTR hexValue, LONGLONG size, LONG value1, LONG value2)
{
    return fw::ComGuard([&]() -> HRESULT {
        HRESULT hr = Restart();
        if (FAILED(hr)) {
            return hr;
        }
        ULONG status = 1;
        hr = CheckForPlay(&status);
        if (SUCCEEDED(hr)) {
            // Zeroed first because decoding may stop early: "0A" gives 10 followed by nineteen
            // zero bytes, and null or odd-length text gives twenty zeros.
            BYTE value[20] = {};
            DecodeHexValue(hexValue, value);
            hr = m_extension ? m_extension->OpenWithValue(m_path.Get(), value, static_cast<LONG>(size & 0xFFFFFFFF),
                                                          value1, value2)
                             : E_FAIL;
        }
        return Finish(hr, status);
    });
}

// Opens without closing first, so it can follow an earlier open. With m_extendedOpen set the flag
// plays no part.
STDMETHODIMP CVltPlayer::OpenForPlay(LONG flag)
{
    return fw::ComGuard([&]() -> HRESULT {
        if (!m_player || !m_handler) {
            return E_FAIL;
        }
        ULONG status = 1;
        HRESULT hr = CheckForPlay(&status);
        if (SUCCEEDED(hr)) {
            if (m_extendedOpen) {
                hr = ExtendedOpen();
            } else {
                hr = m_player->Open(m_path.Get(), flag ? kOpenForPlayOn : kOpenForPlayOff);
            }
        }
        // The event window and the route are set up only while the player does not count as
        // opened; a further open keeps the existing ones.
        if (SUCCEEDED(hr) && !m_opened) {
            hr = m_player->SetEventWindow(m_window.GetSafeHwnd(), PlayerEventMessage());
            if (SUCCEEDED(hr)) {
                hr = RouteGraph();
            }
            if (SUCCEEDED(hr)) {
                m_opened = true;
            }
        }
        return TranslateResult(hr, status);
    });
}

STDMETHODIMP CVltPlayer::SetPlayerValue(LONG value)
{
    return m_extension ? TranslateError(m_extension->SetValue(value)) : E_FAIL;
}

// This and the other graph methods hand back the handler graph's result as it is, without
// TranslateError, and give E_FAIL when SetUp found no graph.
STDMETHODIMP CVltPlayer::InsertFilter(const GUID* clsid, LPCWSTR name, LPCWSTR inputPin, LPCWSTR outputPin,
                                      const GUID* riid, void** ppv)
{
    return m_graph ? m_graph->InsertFilter(clsid, name, inputPin, outputPin, riid, ppv) : E_FAIL;
}

STDMETHODIMP CVltPlayer::FindAudioFilter(const GUID* riid, void** ppv)
{
    return m_graph ? m_graph->FindAudioFilter(riid, ppv) : E_FAIL;
}

// There is never a video filter to hand out; the pointer is nulled so that the caller is not left
// with an old value.
STDMETHODIMP CVltPlayer::FindVideoFilter(const GUID*, void** ppv)
{
    if (ppv) {
        *ppv = nullptr;
    }
    return E_FAIL;
}

STDMETHODIMP CVltPlayer::QueryGraphInterface(const GUID* riid, void** ppv)
{
    return m_graph ? m_graph->QueryGraphInterface(riid, ppv) : E_FAIL;
}

STDMETHODIMP CVltPlayer::FindFilter(LPCWSTR name, const GUID* riid, void** ppv)
{
    return m_graph ? m_graph->FindFilter(name, riid, ppv) : E_FAIL;
}

STDMETHODIMP CVltPlayer::CreateGraph()
{
    return m_graph ? m_graph->CreateGraph() : E_FAIL;
}

STDMETHODIMP CVltPlayer::ReleaseGraph()
{
    return m_graph ? m_graph->ReleaseGraph() : E_FAIL;
}

STDMETHODIMP CVltPlayer::ConnectPins(const GUID* riid1, IUnknown* filter1, LPCWSTR pin1, const GUID* riid2,
                                     IUnknown* filter2, LPCWSTR pin2)
{
    return m_graph ? m_graph->ConnectPins(riid1, filter1, pin1, riid2, filter2, pin2) : E_FAIL;
}

STDMETHODIMP CVltPlayer::AddFilter(const GUID* clsid, void* reserved, IBaseFilter** filter)
{
    return m_graph ? m_graph->AddFilter(clsid, reserved, filter) : E_FAIL;
}

STDMETHODIMP CVltPlayer::DisconnectPin(const GUID* riidFilter, IUnknown* filter, LPCWSTR pin, const GUID* riidPin,
                                       void** ppPin, void** ppConnectedPin)
{
    return m_graph ? m_graph->DisconnectPin(riidFilter, filter, pin, riidPin, ppPin, ppConnectedPin) : E_FAIL;
}

namespace {

// Asks the graph anew on each call, so no audio interface is kept beyond the graph it belongs to.
// A success without a pointer counts as a failure.
HRESULT BasicAudioOf(CVltPlayer* player, fw::ComPtr<IBasicAudio>& audio)
{
    HRESULT hr = player->QueryGraphInterface(&IID_IBasicAudio, audio.PutVoid());
    return SUCCEEDED(hr) && audio ? S_OK : E_FAIL;
}

} // namespace

// The value goes to DirectShow unchanged, so its scale applies: hundredths of a decibel, from
// -10000 for silence to 0 for full volume.
STDMETHODIMP CVltPlayer::SetVolume(LONG volume)
{
    fw::ComPtr<IBasicAudio> audio;
    return SUCCEEDED(BasicAudioOf(this, audio)) ? audio->put_Volume(volume) : E_FAIL;
}

STDMETHODIMP CVltPlayer::GetVolume(LONG* volume)
{
    fw::ComPtr<IBasicAudio> audio;
    return SUCCEEDED(BasicAudioOf(this, audio)) ? audio->get_Volume(volume) : E_FAIL;
}

// Again the DirectShow scale, from -10000 to 10000 with 0 in the middle.
STDMETHODIMP CVltPlayer::SetBalance(LONG balance)
{
    fw::ComPtr<IBasicAudio> audio;
    return SUCCEEDED(BasicAudioOf(this, audio)) ? audio->put_Balance(balance) : E_FAIL;
}

STDMETHODIMP CVltPlayer::GetBalance(LONG* balance)
{
    fw::ComPtr<IBasicAudio> audio;
    return SUCCEEDED(BasicAudioOf(this, audio)) ? audio->get_Balance(balance) : E_FAIL;
}

} // namespace vltfile
