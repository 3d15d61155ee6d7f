/*
 * Puts a settings page into a real window and works it by messages, so tests act on controls and
 * read them back much as a user would. SetUp redirects the application data to a temporary folder
 * and TearDown ends that, so a derived fixture that overrides them must call both. Create comes
 * first, since the helpers find controls by id on the page's window.
 */
#pragma once
// A hidden top-level window that settings pages are created in, and the scratch data folders they use.
#include "settings/ConfWindowInf.h"
#include "tests/support/TestSupport.h"
#include "base/DataFolders.h"
#include "framework/Handles.h"

#include <gtest/gtest.h>

class PageHost : public fw::CWnd {
public:
    PageHost() { CreateEx(0, L"STATIC", L"host", WS_POPUP, 0, 0, 600, 500, nullptr, nullptr); }
    ~PageHost() override { DestroyWindow(); }
};

// Each test in its own application-data folder; the page is created in a host window.
class PageTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        testhooks::SetAppDataFolder(m_dir.Path());
    }
    void TearDown() override { testhooks::SetAppDataFolder(L""); }
    // Creates the page; false when its template did not make a window.
    bool Create(CConfWindowInf& page, const std::wstring& module)
    {
        return page.CreatePage(module, RECT{0, 0, 420, 340}, &m_host) == 1;
    }
    std::wstring UserFile(const std::wstring& module) const
    {
        return m_dir / (L"Norvane Corporation\\Pellux Daytide\\Modules\\" + module + L"\\data.xml");
    }
    static void Click(CConfWindowInf& page, int id) { ::SendMessageW(page.GetDlgItem(id), BM_CLICK, 0, 0); }
    // CB_SETCURSEL sends no notification to the parent, so CBN_SELCHANGE is sent by hand;
    // otherwise the page would not learn of the choice.
    static void Select(CConfWindowInf& page, int id, int index)
    {
        ::SendMessageW(page.GetDlgItem(id), CB_SETCURSEL, WPARAM(index), 0);
        ::SendMessageW(page.GetSafeHwnd(), WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), LPARAM(page.GetDlgItem(id)));
    }
    static bool Checked(CConfWindowInf& page, int id)
    {
        return ::SendMessageW(page.GetDlgItem(id), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }
    static std::vector<std::wstring> ComboTexts(CConfWindowInf& page, int id)
    {
        std::vector<std::wstring> texts;
        HWND combo = page.GetDlgItem(id);
        const int count = int(::SendMessageW(combo, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < count; ++i) {
            wchar_t text[256] = {};
            ::SendMessageW(combo, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
            texts.emplace_back(text);
        }
        return texts;
    }
    static std::wstring ComboSelection(CConfWindowInf& page, int id)
    {
        HWND combo = page.GetDlgItem(id);
        const int at = int(::SendMessageW(combo, CB_GETCURSEL, 0, 0));
        // Without a selection the index is CB_ERR, which is -1. The marker keeps that apart from a
        // selected entry with empty text.
        if (at < 0) {
            return L"<none>";
        }
        wchar_t text[256] = {};
        ::SendMessageW(combo, CB_GETLBTEXT, WPARAM(at), LPARAM(text));
        return text;
    }

    // Declared first, so COM is initialised before the other members are built and released after
    // they are gone.
    fw::ScopedCoInit m_com;
    ts::TempDir m_dir;
    PageHost m_host;
};
