#pragma once
// A top-level window of the settings tests that owns the controls and pages under test, as the settings
// dialog does, and records the commands its children send it.
#include "framework/Wnd.h"

#include <utility>
#include <vector>

class TestHost : public fw::CWnd {
public:
    TestHost()
    {
        const std::wstring cls = fw::RegisterWndClass(0, nullptr, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
        CreateEx(0, cls.c_str(), L"host", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr);
    }
    std::vector<std::pair<WPARAM, LPARAM>> commands;

protected:
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        if (msg == WM_COMMAND) {
            commands.emplace_back(wParam, lParam);
        }
        return FALSE;
    }
};
