/*
 * Small helpers over the Windows API that report failure through their return value or, for the
 * foreground, simply try. Environment text, privileges and the window class need no shared state.
 * The Flash check goes from a registry probe to a COM call inside one OLE scope, and the idle
 * policy reads its data through two function pointers that stay null unless a caller of
 * SetPowerSources fills them.
 */
#include "SystemUtil.h"

#include "contracts/flash/FlashIds.h"
#include "framework/Handles.h"
#include "framework/Wnd.h"

#include <ole2.h>
#include <oleauto.h>

#include <cwchar>
#include <utility>

namespace {

testhooks::PowerStatusFn g_powerStatus = nullptr;
testhooks::PowerPoliciesFn g_powerPolicies = nullptr;

// OLE for the length of one call; uninitialised only when the initialisation succeeded.
class ScopedOleInit {
public:
    ScopedOleInit() : m_hr(::OleInitialize(nullptr)) {}
    ~ScopedOleInit()
    {
        // S_FALSE, meaning OLE was already initialised on this thread, counts as success and needs
        // its own OleUninitialize; a failure such as RPC_E_CHANGED_MODE must not be balanced.
        if (SUCCEEDED(m_hr)) {
            ::OleUninitialize();
        }
    }
    ScopedOleInit(const ScopedOleInit&) = delete;
    ScopedOleInit& operator=(const ScopedOleInit&) = delete;

private:
    HRESULT m_hr;
};

// Creates the control, asks its IDispatch for the version and stores the result only when every
// step worked. Its COM pointers are released on return, so they are gone before the caller's OLE
// scope ends.
bool AskFlashVersion(LONG& version)
{
    fw::ComPtr<IUnknown> object;
    if (FAILED(::CoCreateInstance(flash::kClsidFlashControl, nullptr,
                                  CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER, IID_IUnknown,
                                  object.PutVoid()))) {
        return false;
    }
    fw::ComPtr<IDispatch> dispatch;
    if (FAILED(object.As(IID_IDispatch, dispatch)) || !dispatch) {
        return false;
    }
    DISPPARAMS none = {};
    fw::ScopedVariant result;
    if (FAILED(dispatch->Invoke(flash::kDispFlashVersion, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD, &none,
                                result.Put(), nullptr, nullptr))) {
        return false;
    }
    // The control chooses the result's type; the conversion makes lVal the valid member to read.
    fw::ScopedVariant number;
    if (FAILED(::VariantChangeType(number.Put(), const_cast<VARIANT*>(&result.Get()), 0, VT_I4))) {
        return false;
    }
    version = number.Get().lVal;
    return true;
}

} // namespace

bool ExpandEnvironment(const std::wstring& text, std::wstring& out)
{
    // n counts the terminating null. With three characters of text the buffer starts at 263: an
    // expansion needing 300 returns 300, the buffer grows to 300 and the next call fits, leaving
    // 299 characters.
    std::wstring expanded(text.size() + MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::ExpandEnvironmentStringsW(text.c_str(), expanded.data(), static_cast<DWORD>(expanded.size()));
        if (n == 0) {
            return false;
        }
        if (n <= expanded.size()) {
            expanded.resize(n - 1);
            // Stored only after the last read of text, which out may alias; on failure out keeps
            // its value.
            out = std::move(expanded);
            return true;
        }
        expanded.assign(n, L'\0');
    }
}

bool EnablePrivilege(HANDLE token, const std::wstring& name, bool enable)
{
    TOKEN_PRIVILEGES privileges = {};
    if (!::LookupPrivilegeValueW(nullptr, name.c_str(), &privileges.Privileges[0].Luid)) {
        return false;
    }
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    return ::AdjustTokenPrivileges(token, FALSE, &privileges, sizeof(privileges), nullptr, nullptr) != FALSE;
}

bool EnableProcessPrivilege(const std::wstring& name, bool enable)
{
    fw::UniqueHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) {
        return false;
    }
    return EnablePrivilege(token.get(), name, enable);
}

void ForceForegroundWindow(HWND window)
{
    HWND foreground = ::GetForegroundWindow();
    if (foreground == window) {
        return;
    }
    DWORD self = ::GetCurrentThreadId();
    // Zero stands for no foreground window or one already destroyed; there is no queue to join
    // then, nor when this thread owns it.
    DWORD other = foreground ? ::GetWindowThreadProcessId(foreground, nullptr) : 0;
    if (other == 0 || other == self) {
        ::SetForegroundWindow(window);
        return;
    }
    // The system lets only the foreground's input queue pass the foreground on; sharing that queue and a
    // zero lock time-out for the moment of the call let a background process take it.
    BOOL attached = ::AttachThreadInput(self, other, TRUE);
    DWORD timeout = 0;
    // Only a time-out that was read can be put back, so when the reading fails the setting is left
    // alone.
    BOOL haveTimeout = ::SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
    if (haveTimeout) {
        ::SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
    }
    ::SetForegroundWindow(window);
    if (haveTimeout) {
        ::SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                                reinterpret_cast<PVOID>(static_cast<UINT_PTR>(timeout)), 0);
    }
    if (attached) {
        ::AttachThreadInput(self, other, FALSE);
    }
    // Wine leaves the foreground with the other thread's input when it is detached, and then no window is
    // in front; once more settles it (Windows already has the window in front and skips this).
    if (::GetForegroundWindow() != window) {
        ::SetForegroundWindow(window);
    }
}

std::wstring RegisterModuleWndClass(HBRUSH background)
{
    return fw::RegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, nullptr, background, nullptr);
}

int CheckFlashPlayer(LONG minimum, LONG* version)
{
    fw::UniqueHkey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, flash::kFlashServerKey, 0, KEY_READ, key.put()) != ERROR_SUCCESS) {
        return -1;
    }
    key.reset();
    ScopedOleInit ole;
    LONG found = 0;
    if (!AskFlashVersion(found)) {
        return -1;
    }
    if (version) {
        *version = found;
    }
    // With a minimum of 0x80000, a found 0x70000 gives 0 and 0x90000 gives 1.
    return found >= minimum ? 1 : 0;
}

int GetIdlePowerPolicy(POWER_ACTION& action)
{
    testhooks::PowerStatusFn status = g_powerStatus ? g_powerStatus : ::GetSystemPowerStatus;
    testhooks::PowerPoliciesFn policies = g_powerPolicies ? g_powerPolicies : ::GetCurrentPowerPolicies;
    SYSTEM_POWER_STATUS power = {};
    GLOBAL_POWER_POLICY global = {};
    POWER_POLICY policy = {};
    if (!status(&power) || !policies(&global, &policy)) {
        return -1;
    }
    // A status of 255, unknown, counts as mains power; only 0 selects the battery values.
    bool onAc = power.ACLineStatus != 0;
    action = onAc ? policy.user.IdleAc.Action : policy.user.IdleDc.Action;
    return static_cast<int>(onAc ? policy.user.IdleTimeoutAc : policy.user.IdleTimeoutDc);
}

namespace testhooks {
void SetPowerSources(PowerStatusFn status, PowerPoliciesFn policies)
{
    g_powerStatus = status;
    g_powerPolicies = policies;
}
} // namespace testhooks
