#pragma once
// A worker's stop flag: raised by another thread, looked at by every step of the worker's job (every wait of a
// fetch is cut into short steps, so a flag is enough to end it). The one flag type of every worker.
#include <atomic>

using StopFlag = std::atomic<bool>;

// A null flag is never raised.
inline bool StopRaised(const StopFlag* stop)
{
    return stop != nullptr && stop->load();
}
