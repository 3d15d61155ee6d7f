/*
 * Receives device-change messages in a hidden window on its own thread and passes them to the
 * device classes. Start gives the thread a shared Relay and waits until the window exists; the
 * window procedure then finds the relay through the window's user data and calls the classes on
 * that thread. The destructor posts WM_CLOSE, which leads through WM_DESTROY to the end of the
 * message loop, and waits a bounded time for the thread.
 */
#include "DeviceWindow.h"

#include "KavCsLog.h"
#include "KavCsStandin.h"

#include "framework/ComServer.h"
#include "framework/Result.h"

#include <dbt.h>

namespace kavcs_standin {

namespace {

constexpr DWORD kReadyBoundMs = 10000;
constexpr DWORD kJoinBoundMs = 10000;

LRESULT CALLBACK DeviceWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The relay arrives here as the last argument of CreateWindowExW. Messages sent before this
    // one find no relay and take the default path; this one goes there too, since creation
    // continues only if DefWindowProcW accepts it.
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* relay = reinterpret_cast<DeviceWindow::Relay*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message == WM_DEVICECHANGE && relay) {
        wchar_t text[16];
        ::swprintf(text, 16, L"0x%04lX", static_cast<unsigned long>(wParam));
        Log(std::wstring(L"device-change\t") + text);
        // The classes are called on a copy that holds references, so the lock is not held during
        // foreign code.
        std::vector<fw::ComPtr<IKavCsDeviceClass>> classes;
        {
            std::lock_guard<std::mutex> guard(relay->lock);
            classes = relay->classes;
        }
        for (const auto& deviceClass : classes) {
            deviceClass->OnDeviceChange(message, static_cast<ULONG>(wParam), reinterpret_cast<void*>(lParam));
        }
        return TRUE;
    }
    if (message == WM_CLOSE) {
        ::DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(window, message, wParam, lParam);
}

DWORD WINAPI DeviceThread(void* parameter)
{
    // Frees the heap pointer that carried the relay across CreateThread; the copy below keeps the
    // relay alive until this thread ends, even if Start has given up.
    std::unique_ptr<std::shared_ptr<DeviceWindow::Relay>> owner(
        static_cast<std::shared_ptr<DeviceWindow::Relay>*>(parameter));
    std::shared_ptr<DeviceWindow::Relay> relay = *owner;
    fw::ScopedCoInit com(COINIT_MULTITHREADED);
    HINSTANCE instance = fw::ComModuleHandle();
    WNDCLASSEXW windowClass = {sizeof(windowClass)};
    windowClass.lpfnWndProc = DeviceWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kDeviceWindowClass;
    ::RegisterClassExW(&windowClass); // already registered by an earlier manager: fine
    HWND window =
        ::CreateWindowExW(0, kDeviceWindowClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, instance, relay.get());
    // Written before the event is set, so Start may read it after its wait. A null window is
    // signalled as well, which lets Start fail at once instead of after the full bound.
    relay->window = window;
    ::SetEvent(relay->ready.get());
    if (!window) {
        return 1;
    }
    MSG message;
    while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
        ::TranslateMessage(&message);
        ::DispatchMessageW(&message);
    }
    return 0;
}

} // namespace

HRESULT DeviceWindow::Start(std::vector<fw::ComPtr<IKavCsDeviceClass>> classes)
{
    auto relay = std::make_shared<Relay>();
    relay->classes = std::move(classes);
    relay->ready.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    RETURN_IF_WIN32_FALSE(relay->ready);
    auto* parameter = new std::shared_ptr<Relay>(relay);
    fw::UniqueHandle thread(::CreateThread(nullptr, 0, DeviceThread, parameter, 0, nullptr));
    if (!thread) {
        HRESULT hr = fw::HresultFromLastError();
        // No thread ran to take the pointer over, so it is still this function's to free.
        delete parameter;
        return hr;
    }
    if (::WaitForSingleObject(relay->ready.get(), kReadyBoundMs) != WAIT_OBJECT_0 || !relay->window) {
        // The thread ends on its own when its window could not be made; a hung one keeps its relay.
        return E_FAIL;
    }
    m_window = relay->window;
    m_relay = std::move(relay);
    m_thread = std::move(thread);
    return S_OK;
}

DeviceWindow::~DeviceWindow()
{
    // Without a successful Start there is no thread to end. The window is closed by a message
    // because only the thread that created it can destroy it.
    if (!m_thread) {
        return;
    }
    ::PostMessageW(m_window, WM_CLOSE, 0, 0);
    if (::WaitForSingleObject(m_thread.get(), kJoinBoundMs) != WAIT_OBJECT_0) {
        Log(L"device-thread\tnot ended");
    }
}

} // namespace kavcs_standin
