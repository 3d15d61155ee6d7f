/*
 * Keeps the flag in an atomic, so setter and worker threads need no lock.
 */
#include "base/ConsoleState.h"

#include <atomic>

namespace {
std::atomic<int> g_consoleDisconnected{0};
} // namespace

bool IsConsoleDisconnected()
{
    return g_consoleDisconnected.load() != 0;
}

void SetConsoleDisconnected(bool disconnected)
{
    g_consoleDisconnected.store(disconnected ? 1 : 0);
}
