#pragma once
// Scopes for the settings windows' painting: a window's device context and an object selected into a device
// context, both given back when the scope ends. Owned objects themselves are fw::UniqueGdi.
#include <windows.h>

// A window's device context (GetDC), released when the scope ends.
class CWindowDc {
public:
    explicit CWindowDc(HWND window) : m_window(window), m_dc(::GetDC(window)) {}
    ~CWindowDc()
    {
        if (m_dc) {
            ::ReleaseDC(m_window, m_dc);
        }
    }
    CWindowDc(const CWindowDc&) = delete;
    CWindowDc& operator=(const CWindowDc&) = delete;
    HDC get() const { return m_dc; }

private:
    HWND m_window;
    HDC m_dc;
};

// Selects a GDI object into a device context and puts back the one it replaced when the scope ends, so that
// an owned object is never deleted while still selected. A null object selects nothing.
class CSelectScope {
public:
    CSelectScope(HDC dc, HGDIOBJ object) : m_dc(dc), m_old(dc && object ? ::SelectObject(dc, object) : nullptr) {}
    ~CSelectScope()
    {
        if (m_old) {
            ::SelectObject(m_dc, m_old);
        }
    }
    CSelectScope(const CSelectScope&) = delete;
    CSelectScope& operator=(const CSelectScope&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_old;
};
