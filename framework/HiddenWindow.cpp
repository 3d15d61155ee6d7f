#include "HiddenWindow.h"

namespace fw {

namespace {

constexpr wchar_t kHiddenClass[] = L"DaytideHiddenWindow";

bool RegisterHiddenClass(const wchar_t* className)
{
    HINSTANCE instance = ::GetModuleHandleW(nullptr);
    WNDCLASSEXW existing = {sizeof(existing)};
    if (::GetClassInfoExW(instance, className, &existing)) {
        return true;
    }
    WNDCLASSEXW wc = {sizeof(wc)};
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = instance;
    wc.lpszClassName = className;
    return ::RegisterClassExW(&wc) || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

CHiddenWindow::~CHiddenWindow()
{
    DestroyWindow();
}

HRESULT CHiddenWindow::Create(Handler handler, const wchar_t* className)
{
    m_handler = std::move(handler);
    const wchar_t* name = className ? className : kHiddenClass;
    if (!RegisterHiddenClass(name)) {
        return E_FAIL;
    }
    return CreateEx(0, name, L"", WS_POPUP, 0, 0, 10, 10, nullptr) ? S_OK : E_FAIL;
}

BOOL CHiddenWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (m_handler && m_handler(msg, wParam, lParam)) {
        *result = 0;
        return TRUE;
    }
    return FALSE;
}

} // namespace fw
