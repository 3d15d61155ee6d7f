/*
 * Registers one window class under two module instances, because a class without CS_GLOBALCLASS is
 * found only through the instance that registered it.
 */
#include "ControlClass.h"

#include "framework/WinApp.h"

bool RegisterControlClass(const wchar_t* name, HCURSOR cursor)
{
    bool registered = true;
    for (HINSTANCE instance : {::GetModuleHandleW(nullptr), fw::AfxGetResourceHandle()}) {
        WNDCLASSW existing;
        // An existing class is kept unchanged. When both handles are the same module, the second
        // pass ends here.
        if (!instance || ::GetClassInfoW(instance, name, &existing)) {
            continue;
        }
        WNDCLASSW wc = {};
        wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
        wc.lpfnWndProc = ::DefWindowProcW;
        wc.hInstance = instance;
        wc.hCursor = cursor;
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = name;
        if (!::RegisterClassW(&wc) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
            registered = false;
        }
    }
    return registered;
}
