#include "framework/WinApp.h"

#include <gtest/gtest.h>

namespace {
struct Shown {
    std::wstring text, caption;
    UINT type = 0;
    DWORD helpDuringBox = 0;
};
Shown g_shown;
fw::CWinApp* g_appForBox = nullptr;

int RecordBox(const wchar_t* text, const wchar_t* caption, UINT type, HWND)
{
    g_shown.text = text;
    g_shown.caption = caption;
    g_shown.type = type;
    g_shown.helpDuringBox = g_appForBox ? g_appForBox->m_helpContext : 0;
    return IDOK;
}
} // namespace

TEST(MessageBoxRules, DefaultIconCaptionAndHelpContext)
{
    fw::CWinApp app(L"Board");
    g_appForBox = &app;
    struct Case {
        UINT type;
        UINT expected;
    } cases[] = {
        {MB_OK, MB_OK | MB_ICONEXCLAMATION},       {MB_OKCANCEL, MB_OKCANCEL | MB_ICONEXCLAMATION},
        {MB_YESNO, MB_YESNO | MB_ICONEXCLAMATION}, {MB_YESNOCANCEL, MB_YESNOCANCEL | MB_ICONEXCLAMATION},
        {MB_RETRYCANCEL, MB_RETRYCANCEL},          {MB_OK | MB_ICONERROR, MB_OK | MB_ICONERROR},
    };
    for (const auto& c : cases) {
        app.m_helpContext = 7;
        EXPECT_EQ(IDOK, fw::RunMessageBox(&app, L"hello", c.type, 188, RecordBox));
        EXPECT_EQ(c.expected, g_shown.type) << "type " << c.type;
        EXPECT_EQ(L"Board", g_shown.caption);
        EXPECT_EQ(0x30000u + 188, g_shown.helpDuringBox);
        EXPECT_EQ(7u, app.m_helpContext);
    }
    g_appForBox = nullptr;
}

TEST(MessageBoxRules, CaptionIsModulePathWithoutApplication)
{
    fw::RunMessageBox(nullptr, L"x", MB_OK, 0, RecordBox);
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    EXPECT_EQ(std::wstring(path), g_shown.caption);
}
