#pragma once
// The listener of the platform's status service: it keeps what the service reports (busy lists, device,
// idle, quit and session state), closes the board on a quit state, and brings it back when the platform
// releases the screen after a status request. It talks to the window only by posting the common message.
#include "core/KavRsStatusEventListner.h"
#include "framework/Handles.h"
#include "framework/Worker.h"

#include <oaidl.h>

#include <memory>

class CKavRsState : public CKavRsStatusEventListnerListener {
public:
    // Records this process's terminal-services session (-1 when it cannot be read).
    CKavRsState();
    // Unadvises the sink and releases the server.
    ~CKavRsState() override;
    CKavRsState(const CKavRsState&) = delete;
    CKavRsState& operator=(const CKavRsState&) = delete;

    // Creates the status server (local server), advises the sink and reads the current status; 0 at once
    // when a server is held, else the first failure (the listener then stays unconnected).
    HRESULT Connect(HWND owner);
    // Connect in two halves, so that the user-interface thread does not wait for the server to start (the
    // first activation of a local server takes about a second under Wine): a worker creates the server and
    // posts `readyMessage` (no parameters) to owner; FinishConnect, on the owner's thread, then advises the
    // sink there, so the notifications still arrive on that thread. False when no worker could start.
    bool BeginConnect(HWND owner, UINT readyMessage);
    // After the ready message: what Connect returns. E_PENDING, with nothing done, while the worker has not
    // finished (a ready message that did not come from it); 0 at once when a server is held.
    HRESULT FinishConnect();
    bool IsConnected() const { return static_cast<bool>(m_server); }
    // A notification: the fields follow its events; WP_POWER_STATE when the busy value changed, WP_CLOSE
    // when the quit state turned true, WP_RESTORE for an armed release of the screen.
    void OnStatusEvent(SAFEARRAY* categories, SAFEARRAY* eventIds, SAFEARRAY* values) override;
    // Reads the server's current status into the fields; nothing without a server or when the read fails.
    void ReadInitialStatus();
    // Arms the restore and sends the status request; whether the request call succeeded.
    bool SendStatusRequest();
    // Listening and any of: device active, list B, list A, quit state, platform not idle.
    bool IsProgramBusy() const;

    DWORD OwnSession() const { return m_ownSession; }
    bool QuitState() const { return m_quitState; }
    bool SessionMatch() const { return m_sessionMatch; }
    bool Mode4096() const { return m_mode4096; }
    bool RestoreArmed() const { return m_restoreArmed; }
    // The three conditions under which the main window asks for the status.
    bool WantsStatusRequest() const { return m_quitState && m_sessionMatch && m_mode4096; }

private:
    // One event of the service's table (category, id, value), without the notification-only effects.
    void ApplyStatusEvent(LONG category, LONG id, const VARIANT& value);
    void PostToOwner(WPARAM code, LPARAM lParam) const;
    // Steps of Connect after the server's creation, on the owner's thread.
    HRESULT Attach(fw::ComPtr<IKavRsStatusService> server);

    // What the connecting worker hands over; shared with its job, which may outlive this object.
    struct PendingServer;
    std::shared_ptr<PendingServer> m_pending;
    fw::CWorker m_connectWorker;

    bool m_listA = false;
    bool m_listB = false;
    bool m_deviceActive = false;
    bool m_platformIdle = true;
    fw::ComPtr<IKavRsStatusService> m_server;
    fw::ComPtr<CKavRsStatusEventListner> m_sink;
    DWORD m_cookie = 0;
    DWORD m_ownSession = DWORD(-1);
    bool m_quitState = false;
    bool m_sessionMatch = false;
    bool m_mode4096 = false;
    HWND m_owner = nullptr;
    bool m_listening = true;
    bool m_restoreArmed = false;
};
