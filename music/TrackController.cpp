#include "TrackController.h"

#include "base/DataFolders.h"
#include "base/PathInsideFolder.h"
#include "base/RegistryUtil.h"
#include "base/TextEscape.h"
#include "framework/Handles.h"
#include "framework/Trace.h"
#include "music/MusicRegistry.h"

#include <memory>
#include <mutex>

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
} // namespace

// What the album-art worker works on: its own copy of the tracks, its own reference to the framework, and
// one door back to the track list that teardown closes. A worker left running at teardown finishes on this
// alone and never reaches the controller again.
struct CTrackController::AlbumArtJob {
    std::vector<std::pair<int, CTrackItem>> items;
    std::shared_ptr<CAlbumArtWriter> writer;
    std::mutex lock;
    CTrackList* tracks = nullptr; // null once the controller has let go
};

CTrackController::CTrackController() = default;

CTrackController::~CTrackController()
{
    if (!m_albumArtWorker.StopOrAbandon(kAlbumArtStopBoundMs)) {
        // The extraction under way holds the worker. It works on its own copy of what it needs: it is told
        // to let go of the track list and left to finish alone.
        fw::Trace(kTraceContext, L"the album-art worker did not stop in " + std::to_wstring(kAlbumArtStopBoundMs) +
                                     L" ms; left to end by itself");
    }
    if (m_albumArtJob) {
        std::lock_guard<std::mutex> guard(m_albumArtJob->lock);
        m_albumArtJob->tracks = nullptr;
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
    // The skips loop here instead of nesting, and end after the run a library track is allowed: each open of
    // a file that exists but does not play holds the user-interface thread, and a list of thousands of them
    // would hold it for an hour.
    if (m_customSkipping) {
        return kSkipCustomItem;
    }
    m_customSkipping = true;
    HRESULT hr = kSkipCustomItem;
    for (int skips = 0; skips < kMaxSkips && hr == kSkipCustomItem; ++skips) {
        hr = AdvanceTrack();
    }
    m_customSkipping = false;
    if (hr == kSkipCustomItem) {
        fw::Trace(kTraceContext, L"custom items that do not open were skipped until the run ended");
        m_selection = 0;
        ResetPosition();
        return E_FAIL;
    }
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
    (void)fw::TraceIfFailed(SelectTrack(0), kTraceContext, L"CTrackController::SelectTrack");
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
    auto job = std::make_shared<AlbumArtJob>();
    job->items = AlbumArtItems();
    job->writer = AlbumArtWriter();
    job->tracks = &m_tracks;
    const bool started = m_albumArtWorker.Start(L"album art", [job](const StopFlag& stop) mutable {
        fw::ScopedCoInit com;
        try {
            UpdateAlbumArt(*job, stop);
        } catch (...) {
            fw::Trace(kTraceContext, L"the album-art worker stopped on an exception");
        }
        // An abandoned worker holds the last reference to the framework: it goes while COM is still up here.
        job.reset();
    });
    if (!started) {
        fw::TraceHr(kTraceContext, L"starting the album-art worker", HRESULT_FROM_WIN32(::GetLastError()));
        return false;
    }
    m_albumArtJob = std::move(job);
    return true;
}

bool CTrackController::StopAlbumArtWorker(DWORD waitMs)
{
    if (!m_albumArtWorker.Stop(waitMs)) {
        return false;
    }
    m_albumArtJob.reset();
    return true;
}

void CTrackController::RequestAlbumArtWorkerStop()
{
    m_albumArtWorker.RequestStop();
}

bool CTrackController::IsAlbumArtWorkerRunning() const
{
    return m_albumArtWorker.Running();
}

std::vector<std::pair<int, CTrackItem>> CTrackController::AlbumArtItems() const
{
    std::vector<std::pair<int, CTrackItem>> items;
    for (int i = 1; i < m_tracks.Size(); ++i) {
        items.emplace_back(i, m_tracks.Item(i));
    }
    return items;
}

void CTrackController::UpdateAlbumArt(AlbumArtJob& job, const StopFlag& stop)
{
    const std::wstring cache = GetModuleDataFolder(true, L"Music\\Cache");
    if (cache.empty()) {
        fw::Trace(kTraceContext, L"no album-art cache folder");
        return;
    }
    const std::wstring folder = cache + L"\\";
    for (const auto& entry : job.items) {
        if (stop) {
            return;
        }
        const CTrackItem& item = entry.second;
        const std::wstring base = folder + EscapeFlashText(item.key);
        // A key is the source's text: a device name or a bare ".." would leave the cache.
        if (item.path.empty() || PathInsideFolder(base + L".jpg", cache).empty()) {
            continue;
        }
        if (job.writer && SUCCEEDED(job.writer->Save(item.path, base))) {
            std::lock_guard<std::mutex> guard(job.lock);
            if (job.tracks && entry.first < job.tracks->Size()) {
                job.tracks->SetJacket(entry.first, base + L".jpg");
            }
        }
    }
}
