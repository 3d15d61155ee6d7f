#include "framework/Dialog.h"
#include "framework/WinApp.h"

#include <gtest/gtest.h>

#include <vector>

namespace {
std::vector<std::wstring> g_walk;

class TestApp : public fw::CWinApp {
public:
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message == WM_APP + 5) {
            g_walk.push_back(L"app");
        }
        return fw::CWinApp::PreTranslateMessage(msg);
    }
};

class TestDialog : public fw::CDialog {
public:
    TestDialog() : CDialog(200) {}
    bool initialised = false;

protected:
    BOOL OnInitDialog() override
    {
        initialised = true;
        // Posted to the child edit: the walk must reach the dialog through the parent chain.
        ::PostMessageW(GetDlgItem(1001), WM_APP + 5, 0, 0);
        return TRUE;
    }
    BOOL OnMessage(UINT msg, WPARAM w, LPARAM l, LRESULT* result) override
    {
        if (msg == WM_APP + 6) {
            EndDialog(42);
            *result = 0;
            return TRUE;
        }
        return FALSE;
    }

public:
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message == WM_APP + 5) {
            g_walk.push_back(L"dialog");
            ::PostMessageW(m_hWnd, WM_APP + 6, 0, 0);
            return TRUE;
        }
        return CDialog::PreTranslateMessage(msg);
    }
};
} // namespace

TEST(Dialog, ModalLoopWalksApplicationThenWindowChain)
{
    TestApp app;
    TestDialog dlg;
    app.m_pMainWnd = &dlg;
    EXPECT_EQ(42, dlg.DoModal());
    EXPECT_TRUE(dlg.initialised);
    ASSERT_EQ(2u, g_walk.size());
    EXPECT_EQ(L"app", g_walk[0]);
    EXPECT_EQ(L"dialog", g_walk[1]);
    EXPECT_EQ(nullptr, dlg.GetSafeHwnd());
}

TEST(Dialog, MissingTemplateFails)
{
    fw::CDialog dlg(9999);
    EXPECT_EQ(-1, dlg.DoModal());
}
