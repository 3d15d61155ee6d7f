#pragma once
// The UI control library's services as the suite's own programs use them: the themed look switched off for a
// run, and the library's message box behind the framework's.
#include "contracts/plv/Plv.h"

// The library's themed look is off for the guard's life and comes back at its end when it was on.
class ThemeGuard {
public:
    ThemeGuard() : m_wasOn(PalvoAPI::EnableLuna(false)) {}
    ~ThemeGuard()
    {
        if (m_wasOn) {
            PalvoAPI::EnableLuna(true);
        }
    }
    ThemeGuard(const ThemeGuard&) = delete;
    ThemeGuard& operator=(const ThemeGuard&) = delete;

private:
    bool m_wasOn;
};

inline int ShowPalvoBox(const wchar_t* text, const wchar_t* caption, UINT type, HWND owner)
{
    return PalvoMessageBox(text, caption, type, owner);
}
