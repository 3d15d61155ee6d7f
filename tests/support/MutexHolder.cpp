/*
 * A thread takes the named mutex and signals m_held. The constructor waits for that signal, or for
 * the thread's end when the mutex is to be abandoned.
 */
#include "MutexHolder.h"

namespace ts {

MutexHolder::MutexHolder(const std::wstring& name, End end)
    : m_keep(::CreateMutexW(nullptr, FALSE, name.c_str())), m_held(::CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      m_release(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    m_thread = std::thread([this, name, end] {
        fw::UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, name.c_str()));
        if (!mutex || ::WaitForSingleObject(mutex.get(), 5000) != WAIT_OBJECT_0) {
            return;
        }
        ::SetEvent(m_held.get());
        // With kAbandon the thread ends while it owns the mutex, so the next waiter gets
        // WAIT_ABANDONED.
        if (end == End::kOnRelease) {
            ::WaitForSingleObject(m_release.get(), 120000);
            ::ReleaseMutex(mutex.get());
        }
    });
    if (end == End::kAbandon) {
        m_thread.join();
    } else {
        Held();
    }
}

MutexHolder::~MutexHolder()
{
    Release();
    // After kAbandon the constructor has already joined the thread.
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

bool MutexHolder::Held() const
{
    return ::WaitForSingleObject(m_held.get(), 5000) == WAIT_OBJECT_0;
}

void MutexHolder::Release()
{
    ::SetEvent(m_release.get());
}

} // namespace ts
