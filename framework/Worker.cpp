/*
 * Runs a job on its own thread through a State shared by owner and thread. Start creates the
 * thread suspended, gives it a reference and resumes it; Stop waits on its handle, while Abandon
 * only drops the owner's reference. Two process-wide atomics hold the live count and the wait
 * override.
 */
#include "Worker.h"

#include "Thread.h"

namespace fw {
namespace {
std::atomic<DWORD> g_stopWait{0};
std::atomic<int> g_live{0};
} // namespace

struct CWorker::State {
    StopFlag stop{false};
    Job job;
    UniqueHandle thread;
};

CWorker::~CWorker()
{
    Abandon();
}

bool CWorker::Start(const wchar_t* name, Job job)
{
    if (Running()) {
        return false;
    }
    m_state.reset();
    auto state = std::make_shared<State>();
    state->job = std::move(job);
    // The thread's own reference, taken over by the thread once it runs.
    auto own = std::make_unique<std::shared_ptr<State>>(state);
    // `own` keeps the reference until creation succeeds, so a failed start frees it on return.
    UniqueHandle thread = StartThread(name, ThreadProc, own.get(), ThreadStart::Suspended);
    if (!thread) {
        return false;
    }
    (void)own.release();
    state->thread = std::move(thread);
    m_state = std::move(state);
    // Counted before the resume, so the thread's decrement cannot come first.
    ++g_live;
    ::ResumeThread(m_state->thread.get());
    return true;
}

DWORD WINAPI CWorker::ThreadProc(void* param)
{
    std::unique_ptr<std::shared_ptr<State>> own(static_cast<std::shared_ptr<State>*>(param));
    State& state = **own;
    try {
        state.job(state.stop);
    } catch (...) {
        // The job's own walls failed; the worker ends as if done.
    }
    // The job's captures go here, on this thread, not with the owner's last reference.
    state.job = nullptr;
    --g_live;
    return 0;
}

bool CWorker::Stop(DWORD boundMs)
{
    if (!m_state) {
        return true;
    }
    m_state->stop = true;
    // On a timeout m_state stays, so the owner can call Stop again.
    if (::WaitForSingleObject(m_state->thread.get(), StopBound(boundMs)) != WAIT_OBJECT_0) {
        return false;
    }
    m_state.reset();
    return true;
}

bool CWorker::StopOrAbandon(DWORD boundMs)
{
    if (Stop(boundMs)) {
        return true;
    }
    Abandon();
    return false;
}

void CWorker::RequestStop()
{
    if (m_state) {
        m_state->stop = true;
    }
}

void CWorker::Abandon()
{
    if (m_state) {
        m_state->stop = true;
        // The thread's own reference keeps the flag and job alive after this.
        m_state.reset();
    }
}

bool CWorker::Running() const
{
    return m_state && ::WaitForSingleObject(m_state->thread.get(), 0) == WAIT_TIMEOUT;
}

const StopFlag* CWorker::Flag() const
{
    return m_state ? &m_state->stop : nullptr;
}

HANDLE CWorker::Handle() const
{
    return m_state ? m_state->thread.get() : nullptr;
}

int LiveWorkerCount()
{
    return g_live.load();
}

DWORD StopBound(DWORD boundMs)
{
    const DWORD hooked = g_stopWait.load();
    // With a hook of 50, a bound of 5000 becomes 50 and 0 stays 0, still a mere poll.
    return hooked && boundMs ? hooked : boundMs;
}

namespace testhooks {
void SetWorkerStopWait(DWORD milliseconds)
{
    g_stopWait = milliseconds;
}
} // namespace testhooks

} // namespace fw
