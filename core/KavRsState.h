#pragma once
// What the main window keeps of the platform's status service: the fields its start-up and the
// application-list front check read, the first status read and the status request. The event sink and
// the notifications belong to the listener proper, which builds on this.
#include "framework/Handles.h"

#include <oaidl.h>

class CKavRsState {
public:
    // Records this process's terminal-services session (-1 when it cannot be read).
    CKavRsState();
    ~CKavRsState();
    CKavRsState(const CKavRsState&) = delete;
    CKavRsState& operator=(const CKavRsState&) = delete;

    // Creates the status server (local server) and reads its current status; 0 at once when a server is
    // already held, else the creation's error.
    HRESULT Connect(HWND owner);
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

    // One status event of the service's status table (category, id, value).
    void ApplyStatusEvent(LONG category, LONG id, const VARIANT& value);

private:
    bool m_listA = false;
    bool m_listB = false;
    bool m_deviceActive = false;
    bool m_platformIdle = true;
    fw::ComPtr<IUnknown> m_server;
    DWORD m_cookie = 0;
    DWORD m_ownSession = DWORD(-1);
    bool m_quitState = false;
    bool m_sessionMatch = false;
    bool m_mode4096 = false;
    HWND m_owner = nullptr;
    bool m_listening = true;
    bool m_restoreArmed = false;
};
