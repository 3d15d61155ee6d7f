#pragma once
// The thread's OLE message filter: what happens when an outgoing call meets a busy server or when
// messages arrive while a call is pending. With both dialogs off, a rejected call is retried after
// the retry reply (ms) and pending messages are left to the default handling.
#include <objbase.h>

#include "Trace.h"

namespace fw {

class COleMessageFilter : public IMessageFilter {
public:
    COleMessageFilter() = default;
    ~COleMessageFilter() { Revoke(); }
    COleMessageFilter(const COleMessageFilter&) = delete;
    COleMessageFilter& operator=(const COleMessageFilter&) = delete;

    void EnableBusyDialog(BOOL enable) { m_busyDialog = enable; }
    void EnableNotRespondingDialog(BOOL enable) { m_notRespondingDialog = enable; }
    void SetRetryReply(DWORD ms) { m_retryReply = ms; }
    void SetMessagePendingDelay(DWORD ms) { m_pendingDelay = ms; }
    DWORD RetryReply() const { return m_retryReply; }
    DWORD MessagePendingDelay() const { return m_pendingDelay; }

    BOOL Register()
    {
        if (m_registered) {
            return TRUE;
        }
        IMessageFilter* previous = nullptr;
        HRESULT hr = ::CoRegisterMessageFilter(this, &previous);
        if (FAILED(hr)) {
            TraceHr(L"ole", L"CoRegisterMessageFilter", hr);
            return FALSE;
        }
        if (previous) {
            previous->Release();
        }
        m_registered = true;
        return TRUE;
    }
    void Revoke()
    {
        if (m_registered) {
            IMessageFilter* previous = nullptr;
            ::CoRegisterMessageFilter(nullptr, &previous);
            if (previous) {
                previous->Release();
            }
            m_registered = false;
        }
    }

    // The object lives as long as its owner; COM's references do not own it.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out) {
            return E_POINTER;
        }
        if (iid == IID_IUnknown || iid == IID_IMessageFilter) {
            *out = static_cast<IMessageFilter*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }

    STDMETHODIMP_(DWORD) HandleInComingCall(DWORD, HTASK, DWORD, LPINTERFACEINFO) override
    {
        return SERVERCALL_ISHANDLED;
    }
    STDMETHODIMP_(DWORD) RetryRejectedCall(HTASK, DWORD elapsedMs, DWORD rejectType) override
    {
        // A server that stays busy must not hold the user-interface thread for ever.
        if (rejectType == SERVERCALL_REJECTED || elapsedMs >= kRetryLimitMs) {
            return DWORD(-1);
        }
        return m_retryReply;
    }
    STDMETHODIMP_(DWORD) MessagePending(HTASK, DWORD, DWORD) override { return PENDINGMSG_WAITDEFPROCESS; }

    static constexpr DWORD kRetryLimitMs = 60000;

private:
    BOOL m_busyDialog = TRUE;
    BOOL m_notRespondingDialog = TRUE;
    DWORD m_retryReply = 0;
    DWORD m_pendingDelay = 8000;
    bool m_registered = false;
};

} // namespace fw
