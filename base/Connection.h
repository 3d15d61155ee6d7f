#pragma once
// Whether the machine is online, as the system reports it. The movie's links, the feed fetches and the
// podcast downloads all ask here, so that a test or the platform fake can answer for the system.
#include <windows.h>

// True when the system reports a modem or LAN connection; an answer the system gave within the last second
// stands.
bool IsInternetConnected();
// The same, always asked of the system: after a fetch failed, whether the network has gone since.
bool IsInternetConnectedNow();

namespace testhooks {
using ConnectedStateFn = BOOL(WINAPI*)(LPDWORD flags, DWORD reserved);
// Puts another source in place of InternetGetConnectedState (null: the system's).
void SetConnectedStateSource(ConnectedStateFn source);
} // namespace testhooks
