#pragma once
// The open of a media format reader, shared by both classes: the reader reports the open on a thread of its
// own through the caller's callback, which only records the result and sets the open event.
#include <windows.h>

#include "contracts/wmformat/WmFormat.h"
#include "framework/Handles.h"

#include <atomic>
#include <string>

namespace zelwma {

constexpr DWORD kOpenWaitMs = 5000;

class ReaderOpen {
public:
    ReaderOpen();
    // For the callback's OnStatus: WMT_OPENED sets the event; every status is answered S_OK.
    void OnStatus(WMT_STATUS status, HRESULT hr);
    // Creates a reader with playback rights, opens `path` with `callback` and waits for the open; the
    // reader is handed out only when it opened.
    [[nodiscard]] HRESULT Open(const std::wstring& path, IWMReaderCallback* callback, fw::ComPtr<IWMReader>& reader);

private:
    fw::UniqueHandle m_opened;
    std::atomic<HRESULT> m_result{S_OK};
};

} // namespace zelwma
