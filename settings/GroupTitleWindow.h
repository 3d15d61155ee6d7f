#pragma once
// A group's title on an add-on module page: the title on the page's background with a thin line below it.
#include "framework/Wnd.h"

#include <string>

class CGroupTitleWindow : public fw::CWnd {
public:
    explicit CGroupTitleWindow(HFONT font) : m_font(font) {}
    const wchar_t* RuntimeClassName() const override { return L"CGroupTitleWindow"; }

    // The window covers (x, y) to (x + width, y + height) with height = the font's absolute height + 6.
    bool Create(const std::wstring& title, DWORD style, int x, int y, int width, fw::CWnd* parent, UINT id,
                int* height);
    const std::wstring& Title() const { return m_title; }
    // The absolute height of a font (its LOGFONT height; 0 when it cannot be read).
    static int FontHeight(HFONT font);

protected:
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void Paint(HDC dc, const RECT& client);

    HFONT m_font;
    std::wstring m_title;
};
