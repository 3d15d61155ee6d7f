#pragma once
// The hyperlink text of the settings pages (window class "LinkControlClass"): a plain leading part and an
// underlined link part at its end, which a click, Space or Enter follows.
#include "framework/Handles.h"
#include "framework/Wnd.h"

#include <string>

class CLinkControl : public fw::CWnd {
public:
    // Registers the window class once per process, so that a template can name it.
    CLinkControl();
    ~CLinkControl() override;
    const wchar_t* RuntimeClassName() const override { return L"CLinkControl"; }

    // Text from string resource `stringId`; the last `linkLength` characters form the link (all of it when
    // the text is shorter).
    void SetLink(UINT stringId, const std::wstring& face, int height, int linkLength);
    void SetLinkText(const std::wstring& text, const std::wstring& face, int height, int linkLength);

    const std::wstring& Text() const { return m_text; }
    // Once any link was followed, every link of the process shows as visited.
    static bool Visited();
    // Whether a client point lies on the link part.
    bool OnLink(POINT point) const;

protected:
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void Measure();
    void Paint(HDC dc, const RECT& client);
    void Follow();

    fw::UniqueGdi<HFONT> m_linkFont;
    fw::UniqueGdi<HFONT> m_plainFont;
    std::wstring m_text;
    int m_linkLength = 0;
    int m_leadingWidth = 0;
    int m_linkWidth = 0;
    HCURSOR m_savedCursor = nullptr;
    bool m_tracking = false;
};
