/*
 * Turns the reader's asynchronous open into a call that waits. Open starts it and sleeps on an
 * auto-reset event; OnStatus, called on the reader's thread, wakes it. One open at a time can use
 * the object, since event and result are shared.
 */
#include "ReaderOpen.h"

#include "MediaFormatBinding.h"

#include <new>

namespace zelwma {

ReaderOpen::ReaderOpen() : m_opened(::CreateEventW(nullptr, FALSE, FALSE, nullptr))
{
    if (!m_opened) {
        throw std::bad_alloc();
    }
}

void ReaderOpen::OnStatus(WMT_STATUS status, HRESULT hr)
{
    if (status == WMT_OPENED) {
        // Stored before the event is set, so that the woken Open reads the finished result.
        m_result = hr;
        ::SetEvent(m_opened.get());
    }
}

HRESULT ReaderOpen::Open(const std::wstring& path, IWMReaderCallback* callback, fw::ComPtr<IWMReader>& reader)
{
    reader.Reset();
    WMCreateReaderFn create = MediaFormat().WMCreateReader;
    if (!create) {
        return E_NOTIMPL;
    }
    fw::ComPtr<IWMReader> opened;
    HRESULT hr = create(nullptr, kWmRightPlayback, opened.Put());
    if (FAILED(hr)) {
        return hr;
    }
    ::ResetEvent(m_opened.get());
    m_result = S_OK;
    hr = opened->Open(path.c_str(), callback, nullptr);
    if (FAILED(hr)) {
        return hr;
    }
    // A callback that does not pass its status on to OnStatus ends here after 5 seconds with
    // E_FAIL.
    if (::WaitForSingleObject(m_opened.get(), kOpenWaitMs) != WAIT_OBJECT_0) {
        opened->Close();
        return E_FAIL;
    }
    // A reader that reports a failed open has nothing to describe.
    if (FAILED(m_result.load())) {
        opened->Close();
        return m_result.load();
    }
    reader = std::move(opened);
    return S_OK;
}

} // namespace zelwma
