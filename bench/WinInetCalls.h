#pragma once
// Plain asynchronous WinINet for the benchmarks: a session's status callback that stamps the statuses of one
// request and signals its completion. The probes call WinINet through it directly, beside the wrapper.
#include "BenchSupport.h"

#include <wininet.h>

namespace bench {

struct WinInetProbe {
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    DWORD error = 0;
    DWORD_PTR result = 0;
    double connected = 0, sent = 0, received = 0, complete = 0;
};

inline void CALLBACK WinInetProbeCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info, DWORD)
{
    auto* p = reinterpret_cast<WinInetProbe*>(context);
    const double now = NowMs();
    switch (status) {
    case INTERNET_STATUS_CONNECTED_TO_SERVER:
        p->connected = now;
        break;
    case INTERNET_STATUS_REQUEST_SENT:
        p->sent = now;
        break;
    case INTERNET_STATUS_RESPONSE_RECEIVED:
        if (p->received == 0) {
            p->received = now;
        }
        break;
    case INTERNET_STATUS_REQUEST_COMPLETE: {
        auto* r = static_cast<INTERNET_ASYNC_RESULT*>(info);
        p->complete = now;
        p->error = r->dwError;
        p->result = r->dwResult;
        ::SetEvent(p->event);
        break;
    }
    default:
        break;
    }
}

inline bool WaitFor(WinInetProbe& p)
{
    return ::WaitForSingleObject(p.event, 5000) == WAIT_OBJECT_0;
}

} // namespace bench
