#pragma once
// The photo module of the main window: on "resizePictureFiles" one worker pass over the photo settings
// document makes the copies of large pictures, rescans the folders and writes the document back; then the
// clip that asked is told "pictureFilesResized". Requests queue on the user-interface thread; one worker
// runs at a time.
#include "base/ModuleHost.h"
#include "framework/Handles.h"
#include "framework/Wnd.h"
#include "modules/photo/PhotoContentElement.h"

#include <memory>
#include <string>
#include <vector>

class CPhotoModule : public fw::CWnd {
public:
    // How long the user-interface thread waits for a stopped pass; the worker looks at its stop flag only
    // between pictures. A pass that takes longer is left to end on its own.
    static constexpr DWORD kStopWaitMs = 10000;

    explicit CPhotoModule(IModuleHost& host);
    ~CPhotoModule() override;

    // "resizePictureFiles" from the clip at `target`: queued once; again from the clip being served, the
    // running pass is stopped and a fresh one answers it.
    void ResizePictureFiles(const std::wstring& target);

    const std::vector<std::wstring>& Targets() const { return m_targets; }
    bool HasWorker() const { return static_cast<bool>(m_pWorker); }

protected:
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    struct CWorker;
    static DWORD WINAPI WorkerProc(void* param);
    static void WorkerMain(const CWorker& worker);

    // False when the previous pass is still running after the bounded wait: its end starts the next one.
    bool StartWorker();
    // True when no worker runs any more.
    bool StopWorker();
    LRESULT OnPassDone();

    IModuleHost& m_host;
    std::vector<std::wstring> m_targets;
    // Shared with the worker, so that one outliving the wait still finds its stop flag.
    std::shared_ptr<CWorker> m_pWorker;
    int m_bNotify = 1;
};

namespace testhooks {
// Another bound for the stop wait (0: CPhotoModule::kStopWaitMs).
void SetPhotoStopWait(DWORD milliseconds);
// Called by each pass between preparing and saving, on the worker thread (null: nothing).
void SetPhotoPassHook(void (*hook)(const PhotoStopFlag* stop));
} // namespace testhooks
