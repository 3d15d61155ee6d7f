#pragma once
// A top-level window of the settings tests that owns the controls and pages under test, as the settings
// dialog does, and records the commands its children send it; the message boxes that the UI library's stand-in
// logged; a user's steps in a modal dialog.
#include "tests/support/TestSupport.h"
#include "framework/LogLine.h"
#include "framework/Wnd.h"

#include <functional>
#include <string>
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

// The message boxes in the UI library stand-in's log, as "<type> <text>" (the type in hex, "0x30").
inline std::vector<std::wstring> LoggedMessageBoxes(const std::wstring& log)
{
    std::vector<std::wstring> boxes;
    for (const auto& line : ts::ReadLogLines(log)) {
        const auto fields = fw::SplitLogLine(line);
        if (fields.size() == 4 && fields[0] == L"PalvoMessageBox") {
            boxes.push_back(fields[2] + L" " + fields[3]);
        }
    }
    return boxes;
}

// Runs `modal` (a call that enters a modal loop on this thread) with the steps run from that loop in turn, each
// until it answers true, as a user acts on the dialog; the steps end with the call.
struct ModalSteps {
    static INT_PTR Run(const std::function<INT_PTR()>& modal, std::vector<std::function<bool()>> steps)
    {
        Steps() = std::move(steps);
        Next() = 0;
        const UINT_PTR timer = ::SetTimer(nullptr, 0, 50, Tick);
        const INT_PTR result = modal();
        ::KillTimer(nullptr, timer);
        Steps().clear();
        return result;
    }

private:
    static std::vector<std::function<bool()>>& Steps()
    {
        static std::vector<std::function<bool()>> steps;
        return steps;
    }
    static size_t& Next()
    {
        static size_t next = 0;
        return next;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD)
    {
        if (Next() < Steps().size() && Steps()[Next()]()) {
            ++Next();
        }
    }
};
