#pragma once
// Another holder of a named mutex, as another process would be: a thread of its own takes the mutex and keeps
// it until released (or the holder ends), or ends without letting it go, which leaves it abandoned.
#include "framework/Handles.h"

#include <windows.h>

#include <string>
#include <thread>

namespace ts {

class MutexHolder {
public:
    enum class End { kOnRelease, kAbandon };
    // Returns once the thread has the mutex (within 5 s); with kAbandon, once the thread has ended too.
    explicit MutexHolder(const std::wstring& name, End end = End::kOnRelease);
    ~MutexHolder();
    MutexHolder(const MutexHolder&) = delete;
    MutexHolder& operator=(const MutexHolder&) = delete;

    // Whether the thread took the mutex.
    bool Held() const;
    void Release();

private:
    // Keeps the named object alive after the thread's own handle is gone, so that an abandonment is seen.
    fw::UniqueHandle m_keep;
    fw::UniqueHandle m_held;
    fw::UniqueHandle m_release;
    std::thread m_thread;
};

} // namespace ts
