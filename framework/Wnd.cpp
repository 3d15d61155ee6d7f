#include "Wnd.h"

#include <map>

namespace fw {
namespace {
// Window objects live on the user-interface thread only.
std::map<HWND, CWnd*>& HandleMap()
{
    static std::map<HWND, CWnd*> map;
    return map;
}
} // namespace

CWnd::~CWnd()
{
    Detach();
}

void CWnd::Attach(HWND hwnd)
{
    Detach();
    m_hWnd = hwnd;
    if (hwnd) {
        HandleMap()[hwnd] = this;
    }
}

void CWnd::Detach()
{
    if (m_hWnd) {
        auto it = HandleMap().find(m_hWnd);
        if (it != HandleMap().end() && it->second == this) {
            HandleMap().erase(it);
        }
    }
    m_hWnd = nullptr;
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd)
{
    auto it = HandleMap().find(hwnd);
    return it == HandleMap().end() ? nullptr : it->second;
}

BOOL CWnd::WalkPreTranslateTree(HWND top, MSG* msg)
{
    for (HWND hwnd = msg->hwnd; hwnd != nullptr; hwnd = ::GetParent(hwnd)) {
        if (CWnd* wnd = FromHandlePermanent(hwnd)) {
            if (wnd->PreTranslateMessage(msg)) {
                return TRUE;
            }
        }
        if (hwnd == top) {
            break;
        }
    }
    return FALSE;
}

} // namespace fw
