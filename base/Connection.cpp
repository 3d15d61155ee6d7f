#include "base/Connection.h"

#include "framework/TickCount.h"

#include <wininet.h>

#include <atomic>

namespace {
std::atomic<testhooks::ConnectedStateFn> g_connectedState{nullptr};

// The system's answer costs about 11 ms under Wine, and every fetch asks before it opens: an answer younger
// than this serves the next fetch too, so that a refresh of many channels asks about once. Packed as the
// tick of the answer times two, plus one when connected; 0 before the first answer.
constexpr ULONGLONG kAnswerReuseMs = 1000;
std::atomic<ULONGLONG> g_lastAnswer{0};

bool AskSystem()
{
    DWORD flags = 0;
    ::InternetGetConnectedState(&flags, 0);
    const bool connected = (flags & (INTERNET_CONNECTION_MODEM | INTERNET_CONNECTION_LAN)) != 0;
    g_lastAnswer.store(fw::TickCount64() * 2 + (connected ? 1 : 0));
    return connected;
}

bool Ask(bool fresh)
{
    testhooks::ConnectedStateFn source = g_connectedState.load();
    if (source != nullptr) {
        DWORD flags = 0;
        source(&flags, 0);
        return (flags & (INTERNET_CONNECTION_MODEM | INTERNET_CONNECTION_LAN)) != 0;
    }
    const ULONGLONG last = g_lastAnswer.load();
    if (!fresh && last != 0 && fw::TickCount64() - last / 2 < kAnswerReuseMs) {
        return (last & 1) != 0;
    }
    return AskSystem();
}
} // namespace

bool IsInternetConnected()
{
    return Ask(false);
}

bool IsInternetConnectedNow()
{
    return Ask(true);
}

namespace testhooks {
void SetConnectedStateSource(ConnectedStateFn source)
{
    g_connectedState.store(source);
}
} // namespace testhooks
