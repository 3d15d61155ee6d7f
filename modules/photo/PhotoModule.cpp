#include "PhotoModule.h"

#include "base/DataFolders.h"
#include "base/PrivateMessages.h"
#include "base/SystemUtil.h"
#include "framework/Trace.h"
#include "modules/photo/PhotoData.h"

#include <atomic>
#include <exception>

namespace {

constexpr const wchar_t* kTrace = L"photo";
constexpr INT_PTR kModuleBrush = 16;
std::atomic<void (*)(const StopFlag*)> g_passHook{nullptr};

} // namespace

CPhotoModule::CPhotoModule(IModuleHost& host) : m_host(host)
{
    const std::wstring windowClass = RegisterModuleWndClass(reinterpret_cast<HBRUSH>(kModuleBrush));
    if (windowClass.empty() || !CreateMessageWindow(windowClass.c_str(), WS_EX_APPWINDOW)) {
        fw::Trace(kTrace, L"photo module window not made: error " + std::to_wstring(::GetLastError()));
    }
}

CPhotoModule::~CPhotoModule()
{
    // No reply after the end; the window goes first so that a late pass posts into nothing.
    m_targets.clear();
    DestroyWindow();
    StopWorker();
}

BOOL CPhotoModule::OnMessage(UINT msg, WPARAM, LPARAM, LRESULT* result)
{
    switch (msg) {
    case appmsg::kPhotoPassDone:
        *result = OnPassDone();
        return TRUE;
    case WM_DESTROY:
        m_targets.clear();
        StopWorker();
        return FALSE;
    default:
        return FALSE;
    }
}

void CPhotoModule::ResizePictureFiles(const std::wstring& target)
{
    if (m_targets.empty()) {
        m_targets.push_back(target);
        StartWorker();
        return;
    }
    if (target == m_targets.front()) {
        // The running pass ends silently, still saving what it prepared; its end starts the fresh one.
        m_bNotify = 0;
        m_targets.push_back(target);
        StopWorker();
        return;
    }
    for (size_t i = 1; i < m_targets.size(); ++i) {
        if (m_targets[i] == target) {
            return;
        }
    }
    m_targets.push_back(target);
}

bool CPhotoModule::StartWorker()
{
    if (!StopWorker()) {
        return false;
    }
    const HWND window = m_hWnd;
    auto job = [window](const StopFlag& stop) {
        try {
            WorkerMain(stop);
        } catch (const std::exception&) {
            fw::Trace(kTrace, L"photo pass ended by an exception");
        }
        // On every path, stopped or failed too: the queue moves on.
        if (!::PostMessageW(window, appmsg::kPhotoPassDone, 0, 0)) {
            fw::Trace(kTrace, L"photo pass end not posted: error " + std::to_wstring(::GetLastError()));
        }
    };
    if (!m_worker.Start(L"PhotoWorker", std::move(job))) {
        fw::Trace(kTrace, L"photo worker not started: error " + std::to_wstring(::GetLastError()));
        return false;
    }
    m_bNotify = 1;
    return true;
}

bool CPhotoModule::StopWorker()
{
    if (!m_worker.Stop(kStopWaitMs)) {
        fw::Trace(kTrace, L"photo worker did not stop within the wait; its end goes on");
        return false;
    }
    return true;
}

LRESULT CPhotoModule::OnPassDone()
{
    // Shutting down: no reply and no further pass.
    if (m_targets.empty() || !m_host.Window()) {
        return 0;
    }
    if (m_bNotify == 1) {
        m_host.CallFlash(m_targets.front(), L"pictureFilesResized", L"");
    }
    m_bNotify = 1;
    m_targets.erase(m_targets.begin());
    if (!m_targets.empty()) {
        StartWorker();
    }
    return 0;
}

void CPhotoModule::WorkerMain(const StopFlag& stop)
{
    fw::ScopedCoInit com;
    if (FAILED(com.Result())) {
        return;
    }
    // Without a Photo folder there is no document of the user, and no path is joined to an empty folder.
    const std::wstring folder = GetModuleDataFolder(false, L"Photo");
    if (folder.empty()) {
        return;
    }
    const std::wstring path = folder + L"\\data.xml";
    CPhotoData data;
    data.m_bOwnsAll = 1;
    if (data.Load(path, 1) != 1) {
        return;
    }
    data.PrepareAll(&stop);
    if (auto hook = g_passHook.load()) {
        hook(&stop);
    }
    data.MergeAndSave(path);
}

namespace testhooks {
void SetPhotoPassHook(void (*hook)(const StopFlag* stop))
{
    g_passHook.store(hook);
}
} // namespace testhooks
