#include "base/Connection.h"

#include <wininet.h>

#include <atomic>

namespace {
std::atomic<testhooks::ConnectedStateFn> g_connectedState{nullptr};
} // namespace

bool IsInternetConnected()
{
    testhooks::ConnectedStateFn source = g_connectedState.load();
    DWORD flags = 0;
    if (source != nullptr) {
        source(&flags, 0);
    } else {
        ::InternetGetConnectedState(&flags, 0);
    }
    return (flags & (INTERNET_CONNECTION_MODEM | INTERNET_CONNECTION_LAN)) != 0;
}

namespace testhooks {
void SetConnectedStateSource(ConnectedStateFn source)
{
    g_connectedState.store(source);
}
} // namespace testhooks
