#pragma once
// The photo module of the main window: on "resizePictureFiles" one worker pass over the photo settings
// document makes the copies of large pictures, rescans the folders and writes the document back; then the
// clip that asked is told "pictureFilesResized". Requests queue on the user-interface thread; one worker
// runs at a time.
#include "base/ModuleHost.h"
#include "framework/Worker.h"
#include "framework/Wnd.h"
#include "modules/photo/PhotoContentElement.h"

#include <memory>
#include <string>
#include <vector>

class CPhotoModule : public fw::CWnd {
public:
    // How long the user-interface thread waits for a stopped pass; the worker looks at its stop flag only
    // between pictures. A pass that takes longer is left to end on its own.
    static constexpr DWORD kStopWaitMs = 100000;

    explicit CPhotoModule(IModuleHost& host);
    ~CPhotoModule() override;

    // "resizePictureFiles" from the clip at `target`: queued once; again from the clip being served, the
    // running pass is stopped and a fresh one answers it.
    void ResizePictureFiles(const std::wstring& target);

    const std::vector<std::wstring>& Targets() const { return m_targets; }
    bool HasWorker() const { return m_worker.Started(); }

protected:
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    static void WorkerMain(const StopFlag& stop);

    // False when the previous pass is still running after the bounded wait: its end starts the next one.
    bool StartWorker();
    // True when no worker runs any more.
    bool StopWorker();
    LRESULT OnPassDone();

    IModuleHost& m_host;
    std::vector<std::wstring> m_targets;
    // A worker that outlives the stop wait stays here until its end message: no second pass runs beside it.
    fw::CWorker m_worker;
    int m_bNotify = 1;
};

namespace testhooks {
// Called by each pass between preparing and saving, on the worker thread (null: nothing).
void SetPhotoPassHook(void (*hook)(const StopFlag* stop));
} // namespace testhooks
