#include "PhotoModule.h"

#include "base/DataFolders.h"
#include "base/PrivateMessages.h"
#include "base/SystemUtil.h"
#include "framework/Thread.h"
#include "framework/Trace.h"
#include "modules/photo/PhotoData.h"

#include <atomic>
#include <exception>

namespace {

constexpr const wchar_t* kTrace = L"photo";
constexpr INT_PTR kModuleBrush = 16;
std::atomic<DWORD> g_stopWaitMs{0};
std::atomic<void (*)(const PhotoStopFlag*)> g_passHook{nullptr};

} // namespace

struct CPhotoModule::CWorker {
    PhotoStopFlag stop{0};
    HWND window = nullptr;
    fw::UniqueHandle thread;
};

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
    auto worker = std::make_shared<CWorker>();
    worker->window = m_hWnd;
    // The thread's own reference, released by the thread.
    auto* own = new std::shared_ptr<CWorker>(worker);
    worker->thread = fw::StartThread(L"PhotoWorker", WorkerProc, own, fw::ThreadStart::Suspended);
    if (!worker->thread) {
        fw::Trace(kTrace, L"photo worker not started: error " + std::to_wstring(::GetLastError()));
        delete own;
        return false;
    }
    m_bNotify = 1;
    m_pWorker = worker;
    ::ResumeThread(worker->thread.get());
    return true;
}

bool CPhotoModule::StopWorker()
{
    if (!m_pWorker) {
        return true;
    }
    m_pWorker->stop.store(1, std::memory_order_relaxed);
    const DWORD hooked = g_stopWaitMs.load();
    if (::WaitForSingleObject(m_pWorker->thread.get(), hooked ? hooked : kStopWaitMs) != WAIT_OBJECT_0) {
        fw::Trace(kTrace, L"photo worker did not stop within the wait; its end goes on");
        return false;
    }
    m_pWorker.reset();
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

DWORD WINAPI CPhotoModule::WorkerProc(void* param)
{
    std::unique_ptr<std::shared_ptr<CWorker>> own(static_cast<std::shared_ptr<CWorker>*>(param));
    const CWorker& worker = **own;
    try {
        WorkerMain(worker);
    } catch (const std::exception&) {
        fw::Trace(kTrace, L"photo pass ended by an exception");
    }
    // On every path, stopped or failed too: the queue moves on.
    if (!::PostMessageW(worker.window, appmsg::kPhotoPassDone, 0, 0)) {
        fw::Trace(kTrace, L"photo pass end not posted: error " + std::to_wstring(::GetLastError()));
    }
    return 0;
}

void CPhotoModule::WorkerMain(const CWorker& worker)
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
    data.PrepareAll(&worker.stop);
    if (auto hook = g_passHook.load()) {
        hook(&worker.stop);
    }
    data.MergeAndSave(path);
}

namespace testhooks {
void SetPhotoStopWait(DWORD milliseconds)
{
    g_stopWaitMs.store(milliseconds);
}
void SetPhotoPassHook(void (*hook)(const PhotoStopFlag* stop))
{
    g_passHook.store(hook);
}
} // namespace testhooks
