#pragma once
// A module host for tests: every movie call goes to `onCall` (when set) and is kept in `calls`; the common
// message goes to the window given (none: the module sees a board without a main window).
#include "base/CommonMessage.h"
#include "base/ModuleHost.h"

#include <functional>
#include <string>
#include <vector>

namespace ts {

class RecordingHost : public IModuleHost {
public:
    struct Call {
        std::wstring target;
        std::wstring label;
        std::wstring xml;
    };
    using CallFn = std::function<void(const std::wstring& target, const std::wstring& label, const std::wstring& xml)>;

    explicit RecordingHost(HWND window = nullptr, CallFn onCall = nullptr)
        : m_window(window), m_onCall(std::move(onCall))
    {
    }

    void CallFlash(const std::wstring& target, const std::wstring& name, const std::wstring& xml) override
    {
        calls.push_back({target, name, xml});
        if (m_onCall) {
            m_onCall(target, name, xml);
        }
    }
    bool PostCommonMessage(WPARAM code, LPARAM lParam) override
    {
        return m_window != nullptr && ::PostMessageW(m_window, g_commonMessage, code, lParam) != FALSE;
    }
    bool StartTimer(UINT_PTR id, UINT ms) override { return m_window && ::SetTimer(m_window, id, ms, nullptr) != 0; }
    void StopTimer(UINT_PTR id) override
    {
        if (m_window) {
            ::KillTimer(m_window, id);
        }
    }
    HWND Window() const override { return m_window; }
    std::wstring AppName() const override { return L"Pellux Daytide"; }

    void SetWindow(HWND window) { m_window = window; }
    void SetOnCall(CallFn onCall) { m_onCall = std::move(onCall); }

    std::vector<Call> calls;

private:
    HWND m_window;
    CallFn m_onCall;
};

} // namespace ts
