#pragma once
// A text band: a left and a right text on a plain background, optionally framed (the settings dialog's
// header bar, the file selector's path field).
#include "framework/Wnd.h"

#include <string>

class CConfigItemWindow : public fw::CWnd {
public:
    CConfigItemWindow(HFONT font, COLORREF text, COLORREF background, UINT drawFlags, bool frame,
                      const std::wstring& left = {}, const std::wstring& right = {});
    const wchar_t* RuntimeClassName() const override { return L"CConfigItemWindow"; }

    bool Create(DWORD style, const RECT& rect, fw::CWnd* parent, UINT id);
    void SetFont(HFONT font) { m_font = font; }
    void SetTexts(const std::wstring& left, const std::wstring& right);
    const std::wstring& LeftText() const { return m_left; }
    const std::wstring& RightText() const { return m_right; }

protected:
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void Draw(HDC dc, const RECT& client) const;

    HFONT m_font;
    COLORREF m_text;
    COLORREF m_background;
    UINT m_drawFlags;
    bool m_frame;
    std::wstring m_left;
    std::wstring m_right;
};
