#pragma once
// One one-shot worker thread: started suspended, handed its job, then resumed; asked to stop by its flag,
// waited for within a bound, and abandoned when it outlives the bound. The thread holds its own reference to
// the job and the flag, so an abandoned worker runs on to its end alone and touches nothing of its owner's
// that the job did not take with it.
#include "Handles.h"
#include "StopFlag.h"

#include <functional>
#include <memory>

namespace fw {

class CWorker {
public:
    // The job runs on the worker thread, COM not initialised; it returns when it is done or its flag is up.
    // No exception leaves it: one that escapes the job ends the thread quietly.
    using Job = std::function<void(const StopFlag& stop)>;

    CWorker() = default;
    // Abandons a worker that still runs: the owner waits in Stop, never here.
    ~CWorker();
    CWorker(const CWorker&) = delete;
    CWorker& operator=(const CWorker&) = delete;

    // Starts `job` on a new thread named `name`. False, with nothing started, when a worker of this object
    // still runs or the thread could not be made (GetLastError telling why).
    bool Start(const wchar_t* name, Job job);
    // Raises the flag and waits up to `boundMs` (the test hook's wait when one is set) for the thread to end.
    // True when it ended or none ran, and this object is free for a new worker; false when it still runs,
    // still this object's (its flag up), for the owner to wait again or to abandon.
    bool Stop(DWORD boundMs);
    // Stop, and a worker that outlives the bound is abandoned. True when it ended within the bound.
    bool StopOrAbandon(DWORD boundMs);
    // Raises the flag and lets the worker go without waiting: it runs on to its end alone.
    void Abandon();
    // Raises the flag, nothing more: the worker stays this object's.
    void RequestStop();
    // A worker was started and not yet stopped or abandoned.
    bool Started() const { return m_state != nullptr; }
    // Started and its thread has not ended yet.
    bool Running() const;
    // The flag of the current worker; null when none is started.
    const StopFlag* Flag() const;
    // The current worker's thread, for a wait shared with other workers' (then Stop with a bound of 0); null
    // when none is started.
    HANDLE Handle() const;

private:
    struct State;
    static DWORD WINAPI ThreadProc(void* param);

    std::shared_ptr<State> m_state;
};

// Workers of the process whose thread has not ended yet, abandoned ones too: what a library shared with them
// must not be shut down under.
int LiveWorkerCount();
// The bound a stop waits: `boundMs`, or the test hook's wait when one is set (a bound of 0 stays 0).
DWORD StopBound(DWORD boundMs);

namespace testhooks {
// Every worker's stop wait in place of the owner's bound, in milliseconds; 0 gives the bounds back.
void SetWorkerStopWait(DWORD milliseconds);
} // namespace testhooks

} // namespace fw
