#pragma once
// A hidden pop-up window (10 by 10 at 0,0, never shown) whose messages go to a handler: the window of a COM
// object that receives timers, notifications and messages posted from other threads on the thread that made
// it. The window class runs on the default procedure, which lives in user32, so every module may share it;
// the framework's route takes each window over once it exists.
#include "Wnd.h"

#include <functional>

namespace fw {

class CHiddenWindow final : public CWnd {
public:
    // true: handled (the message's result is 0).
    using Handler = std::function<bool(UINT msg, WPARAM wParam, LPARAM lParam)>;
    ~CHiddenWindow() override;
    // E_FAIL when the window cannot be made. `className` names the window's class, by which a component's
    // windows are known (each name is registered once, on the default procedure).
    HRESULT Create(Handler handler, const wchar_t* className = nullptr);

protected:
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    Handler m_handler;
};

} // namespace fw
