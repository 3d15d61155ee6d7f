#include "SystemUtil.h"

#include "framework/Handles.h"

#include <powrprof.h>

namespace {
const wchar_t kFlashClsidText[] = L"{D27CDB6E-AE6D-11cf-96B8-444553540000}";
const CLSID kFlashClsid = {0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const DISPID kDispFlashVersion = 0x84;
} // namespace

bool EnablePrivilege(HANDLE token, const wchar_t* name, bool enable)
{
    LUID luid;
    if (!::LookupPrivilegeValueW(nullptr, name, &luid)) {
        return false;
    }
    TOKEN_PRIVILEGES tp = {};
    tp.PrivilegeCount = 1;
    tp.Privileges[0].Luid = luid;
    tp.Privileges[0].Attributes = enable ? SE_PRIVILEGE_ENABLED : 0;
    return ::AdjustTokenPrivileges(token, FALSE, &tp, sizeof(tp), nullptr, nullptr) != FALSE;
}

bool EnableProcessPrivilege(const wchar_t* name, bool enable)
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
    DWORD foregroundThread = foreground ? ::GetWindowThreadProcessId(foreground, nullptr) : 0;
    DWORD thisThread = ::GetCurrentThreadId();
    if (foregroundThread != 0 && foregroundThread != thisThread) {
        ::AttachThreadInput(thisThread, foregroundThread, TRUE);
        DWORD timeout = 0;
        ::SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
        ::SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
        ::SetForegroundWindow(window);
        ::SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<void*>(uintptr_t(timeout)), 0);
        ::AttachThreadInput(thisThread, foregroundThread, FALSE);
    } else {
        ::SetForegroundWindow(window);
    }
}

std::wstring RegisterModuleWndClass(HBRUSH background)
{
    // One class per brush, named after it, as the framework names its own window classes.
    wchar_t name[64];
    swprintf(name, 64, L"DaytideModuleWnd:%p", static_cast<void*>(background));
    WNDCLASSW wc = {};
    wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    WNDCLASSW existing;
    if (!::GetClassInfoW(wc.hInstance, name, &existing)) {
        ::RegisterClassW(&wc);
    }
    return name;
}

int CheckFlashPlayer(DWORD minimum, DWORD* version)
{
    std::wstring key = std::wstring(L"SOFTWARE\\Classes\\CLSID\\") + kFlashClsidText + L"\\InprocServer32";
    fw::UniqueHkey hkey;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, hkey.put()) != ERROR_SUCCESS) {
        return -1;
    }
    hkey.reset();
    fw::ScopedCoInit ole(COINIT_APARTMENTTHREADED);
    int result = -1;
    {
        fw::ComPtr<IDispatch> dispatch;
        if (SUCCEEDED(::CoCreateInstance(kFlashClsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER |
                                                                   CLSCTX_REMOTE_SERVER,
                                         IID_IDispatch, dispatch.PutVoid()))) {
            DISPPARAMS none = {};
            VARIANT value;
            ::VariantInit(&value);
            if (SUCCEEDED(dispatch->Invoke(kDispFlashVersion, IID_NULL, LOCALE_SYSTEM_DEFAULT, DISPATCH_METHOD,
                                           &none, &value, nullptr, nullptr)) &&
                SUCCEEDED(::VariantChangeType(&value, &value, 0, VT_I4))) {
                DWORD v = static_cast<DWORD>(value.lVal);
                if (version) {
                    *version = v;
                }
                result = v >= minimum ? 1 : 0;
            }
            ::VariantClear(&value);
        }
    }
    return result;
}

int GetIdlePowerPolicy(int& idleAction)
{
    SYSTEM_POWER_STATUS status = {};
    POWER_POLICY policy = {};
    GLOBAL_POWER_POLICY global = {};
    if (!::GetSystemPowerStatus(&status) || !::GetCurrentPowerPolicies(&global, &policy)) {
        return -1;
    }
    if (status.ACLineStatus != 0) {
        idleAction = policy.user.IdleAc.Action;
        return static_cast<int>(policy.user.IdleTimeoutAc);
    }
    idleAction = policy.user.IdleDc.Action;
    return static_cast<int>(policy.user.IdleTimeoutDc);
}
