#include "TrackController.h"

#include "base/DataFolders.h"
#include "base/PathInsideFolder.h"
#include "base/RegistryUtil.h"
#include "base/TextEscape.h"
#include "framework/Thread.h"
#include "framework/Trace.h"
#include "music/MusicRegistry.h"

namespace {

constexpr wchar_t kTraceContext[] = L"track controller";
// What PlayFile is handed to close the player: it names no file, so the open fails.
constexpr wchar_t kNoTrackPath[] = L"INVALID";
constexpr int kFirstCustomId = -1000;
constexpr int kLastCdId = -999;
// A library track that fails to open is skipped this many times in a row before the selection is cleared.
constexpr int kMaxSkips = 3;
// Answered to the skip loop by a custom item reached through AdvanceTrack that did not open either.
constexpr HRESULT kSkipCustomItem = MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0x0301);

DWORD WINAPI AlbumArtThread(void* param)
{
    try {
        fw::ScopedCoInit com;
        static_cast<CTrackController*>(param)->UpdateAlbumArt();
    } catch (...) {
        fw::Trace(kTraceContext, L"the album-art worker stopped on an exception");
    }
    return 0;
}

} // namespace

CTrackController::CTrackController() = default;

CTrackController::~CTrackController()
{
    if (!StopAlbumArtWorker()) {
        // The worker reads the track list and calls the controller, so neither may go while it runs. It checks
        // the continue flag before each track, so what is left is the one extraction under way.
        fw::Trace(kTraceContext, L"the album-art worker did not stop in 5000 ms; waiting for its last track");
        ::WaitForSingleObject(m_albumArtWorker.get(), INFINITE);
    }
}

HRESULT CTrackController::SelectTrack(int id)
{
    if (id == 0 || id >= m_tracks.Size()) {
        m_selection = 0;
        return PlayFile(kNoTrackPath);
    }
    if (id >= kLastCdId && id <= -1) {
        m_selection = id;
        m_failures = 0;
        const HRESULT hr = PlayCdTrack(-id - 1);
        if (FAILED(hr)) {
            m_selection = 0;
            return hr;
        }
        SetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"SongID", static_cast<DWORD>(-id - 1));
        return hr;
    }
    if (id >= 1) {
        m_selection = id;
        const HRESULT hr = PlayFile(m_tracks.Path(id));
        if (SUCCEEDED(hr)) {
            SetRegString(HKEY_CURRENT_USER, kMusicRegKey, L"SongID", m_tracks.Key(id));
            m_failures = 0;
            return hr;
        }
        if (m_failures >= kMaxSkips) {
            m_failures = 0;
            m_selection = 0;
            ResetPosition();
            return hr;
        }
        ++m_failures;
        return AdvanceTrack();
    }
    const size_t item = static_cast<size_t>(kFirstCustomId - static_cast<int64_t>(id));
    if (item < m_customItems.size()) {
        const HRESULT hr = PlayFile(m_customItems[item].path);
        if (SUCCEEDED(hr)) {
            m_selection = id;
            return hr;
        }
    }
    // Custom items are skipped without a bound, so the skips loop here instead of nesting: a list of
    // thousands of missing files would otherwise overflow the stack.
    if (m_customSkipping) {
        return kSkipCustomItem;
    }
    m_customSkipping = true;
    HRESULT hr;
    do {
        hr = AdvanceTrack();
    } while (hr == kSkipCustomItem);
    m_customSkipping = false;
    if (FAILED(hr)) {
        m_selection = 0;
    }
    return hr;
}

std::wstring CTrackController::GetTrackAttributesXml(int id) const
{
    if (id == 0) {
        return std::wstring();
    }
    if (id >= kLastCdId && id <= -1) {
        return L" title=\"\" track=\"" + std::to_wstring(-id) + L"\" album=\"\" artist=\"\"";
    }
    if (id >= 1) {
        return m_tracks.GetXmlAttributes(id);
    }
    const size_t item = static_cast<size_t>(kFirstCustomId - static_cast<int64_t>(id));
    return item < m_customItems.size() ? m_customItems[item].GetXmlAttributes() : std::wstring();
}

std::wstring CTrackController::GetCurrentTrackXml()
{
    if (m_selection == 0) {
        return std::wstring();
    }
    const std::wstring status = GetStatusAttributes();
    if (status.empty()) {
        m_selection = 0;
        return std::wstring();
    }
    return GetTrackAttributesXml(m_selection) + status;
}

void CTrackController::ResetTrackList()
{
    m_tracks.Reset();
}

HRESULT CTrackController::SetCustomItems(const std::vector<std::wstring>& paths)
{
    if (!m_customItems.empty()) {
        m_customItems.clear();
    }
    SelectTrack(0);
    for (const std::wstring& path : paths) {
        CTrackItem item;
        item.path = path;
        m_customItems.push_back(std::move(item));
    }
    return S_OK;
}

HRESULT CTrackController::StopPlayback()
{
    const HRESULT hr = CloseIfCdPlayer();
    if (hr == 0) {
        m_selection = 0;
    }
    return hr;
}

bool CTrackController::StartAlbumArtWorker()
{
    if (IsAlbumArtWorkerRunning()) {
        return false;
    }
    m_continue = true;
    m_albumArtWorker = fw::StartThread(L"album art", AlbumArtThread, this);
    if (!m_albumArtWorker) {
        fw::TraceHr(kTraceContext, L"starting the album-art worker", HRESULT_FROM_WIN32(::GetLastError()));
        return false;
    }
    return true;
}

bool CTrackController::StopAlbumArtWorker(DWORD waitMs)
{
    m_continue = false;
    if (!m_albumArtWorker) {
        return true;
    }
    if (::WaitForSingleObject(m_albumArtWorker.get(), waitMs) != WAIT_OBJECT_0) {
        return false;
    }
    m_albumArtWorker.reset();
    return true;
}

bool CTrackController::IsAlbumArtWorkerRunning() const
{
    return m_albumArtWorker && ::WaitForSingleObject(m_albumArtWorker.get(), 0) == WAIT_TIMEOUT;
}

void CTrackController::UpdateAlbumArt()
{
    const std::wstring cache = GetModuleDataFolder(true, L"Music\\Cache");
    if (cache.empty()) {
        fw::Trace(kTraceContext, L"no album-art cache folder");
        return;
    }
    const std::wstring folder = cache + L"\\";
    // The list keeps its size while the worker runs: loads stop the worker before they change it.
    for (int i = 1; i < m_tracks.Size() && m_continue; ++i) {
        const CTrackItem item = m_tracks.Item(i);
        const std::wstring base = folder + EscapeFlashText(item.key);
        // A key is the source's text: a device name or a bare ".." would leave the cache.
        if (item.path.empty() || PathInsideFolder(base + L".jpg", cache).empty()) {
            continue;
        }
        if (SUCCEEDED(SaveAlbumArt(item.path, base))) {
            m_tracks.SetJacket(i, base + L".jpg");
        }
    }
}
