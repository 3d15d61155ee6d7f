/*
 * Drives fw::CDialog with real windows and messages. The modal test follows one posted message
 * through the application's hook and then the dialog's, whose reply ends the loop; both hooks log
 * to a shared list. The other tests cover a template that cannot be found and the way a handler's
 * result travels back to the sender of a message.
 */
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
        // Logging alone does not consume the message; the base class result decides whether the
        // walk goes on to the dialog.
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
            // 42 comes back as the result of DoModal, which proves that the loop ended here.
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
            // The closing message is posted only from this hook, so the modal loop ends only if
            // the walk got as far as the dialog.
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

namespace {
// Answers what the table below asks of it.
class AnsweringDialog : public fw::CDialog {
public:
    AnsweringDialog() : CDialog(200) {}
    // Zero is WM_NULL, so the messages sent while the window is being created stay unhandled.
    UINT asked = 0;
    LRESULT answer = 0;

protected:
    BOOL OnMessage(UINT msg, WPARAM, LPARAM, LRESULT* result) override
    {
        if (msg != asked) {
            return FALSE;
        }
        *result = answer;
        return TRUE;
    }
};
} // namespace

TEST(Dialog, HandledMessagesAnswerWhatTheHandlerSet)
{
    HICON icon = ::LoadIconW(nullptr, IDI_APPLICATION);
    HBRUSH brush = static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH));
    struct Case {
        const char* name;
        UINT msg;
        LRESULT answer;
    } cases[] = {
        // The dialog manager returns these from the procedure itself.
        {"WM_QUERYDRAGICON", WM_QUERYDRAGICON, reinterpret_cast<LRESULT>(icon)},
        {"WM_CTLCOLORDLG", WM_CTLCOLORDLG, reinterpret_cast<LRESULT>(brush)},
        {"WM_CTLCOLORSTATIC", WM_CTLCOLORSTATIC, reinterpret_cast<LRESULT>(brush)},
        {"WM_VKEYTOITEM", WM_VKEYTOITEM, -2},
        // And these through DWLP_MSGRESULT.
        {"private message", WM_APP + 7, 0x12345678},
        {"WM_NCHITTEST", WM_NCHITTEST, HTCAPTION},
        {"WM_SETCURSOR", WM_SETCURSOR, TRUE},
    };
    AnsweringDialog dlg;
    ASSERT_TRUE(dlg.Create());
    for (const Case& c : cases) {
        dlg.asked = c.msg;
        dlg.answer = c.answer;
        // Sending to a window of the same thread calls its procedure directly, so no message loop
        // is needed and the answer set just above is the one used.
        EXPECT_EQ(c.answer, ::SendMessageW(dlg.GetSafeHwnd(), c.msg, 0, 0)) << c.name;
    }
    // Unhandled, a private message gets the dialog manager's default.
    dlg.asked = 0;
    // The same message gave 0x12345678 in the table; zero now shows that no earlier answer
    // lingers.
    EXPECT_EQ(0, ::SendMessageW(dlg.GetSafeHwnd(), WM_APP + 7, 0, 0));
    EXPECT_TRUE(dlg.DestroyWindow());
}
