#pragma once
// The door through which framework threads call an object back: teardown closes it and waits out the calls
// already inside, so that no callback runs on an object that frees itself. Calls that come after the close
// are turned away at the door without touching the object.
#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

class CCallbackGate {
public:
    // False once the gate is closed: the caller returns at once.
    bool Enter()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_closed) {
            return false;
        }
        ++m_inside;
        ++Depth();
        return true;
    }
    void Leave()
    {
        --Depth();
        std::lock_guard<std::mutex> guard(m_lock);
        if (--m_inside == 0) {
            m_idle.notify_all();
        }
    }
    // Closes the gate and waits at most `boundMs` for the calls inside; false when some are still inside. A
    // call from inside a callback (the callback's own thread tearing down) does not wait for itself.
    bool CloseAndWait(DWORD boundMs)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_closed = true;
        const int own = Depth();
        return m_idle.wait_for(guard, std::chrono::milliseconds(boundMs), [&] { return m_inside <= own; });
    }

    // Holds the gate open for one callback.
    class Pass {
    public:
        explicit Pass(CCallbackGate& gate) : m_gate(gate), m_entered(gate.Enter()) {}
        ~Pass()
        {
            if (m_entered) {
                m_gate.Leave();
            }
        }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const { return m_entered; }

    private:
        CCallbackGate& m_gate;
        bool m_entered;
    };

private:
    // Passes the calling thread holds.
    static int& Depth()
    {
        thread_local int depth = 0;
        return depth;
    }

    std::mutex m_lock;
    std::condition_variable m_idle;
    int m_inside = 0;
    bool m_closed = false;
};
