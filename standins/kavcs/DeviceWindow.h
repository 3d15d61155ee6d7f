#pragma once
// A hidden top-level window on a thread of its own that hands every WM_DEVICECHANGE it receives to the
// device classes (IKavCsDeviceClass::OnDeviceChange). Broadcasts reach top-level windows only, hence no
// message-only window.
#include "framework/Handles.h"
#include "contracts/kavcs/KavCs.h"

#include <memory>
#include <mutex>
#include <vector>

namespace kavcs_standin {

class DeviceWindow {
public:
    DeviceWindow() = default;
    ~DeviceWindow();
    DeviceWindow(const DeviceWindow&) = delete;
    DeviceWindow& operator=(const DeviceWindow&) = delete;

    [[nodiscard]] HRESULT Start(std::vector<fw::ComPtr<IKavCsDeviceClass>> classes);
    HWND Window() const { return m_window; }

    struct Relay {
        std::mutex lock;
        std::vector<fw::ComPtr<IKavCsDeviceClass>> classes;
        HWND window = nullptr;
        fw::UniqueHandle ready;
    };

private:
    // Shared with the window's thread, which keeps it when the thread cannot be joined in time.
    std::shared_ptr<Relay> m_relay;
    fw::UniqueHandle m_thread;
    HWND m_window = nullptr;
};

} // namespace kavcs_standin
