/*
 * Declares one COM object that is both the reader and its profile, so a client moves from
 * IWMReader to the stream list with QueryInterface and both views share one set of streams. A
 * successful return from Open does not mean the file is usable: the caller waits for the
 * WMT_OPENED status, whose HRESULT carries the outcome, before it asks for streams, and calls
 * Close when done.
 */
#pragma once
// A reader that opens an ASF file as far as its header: the open is reported through the caller's callback
// on a thread of the reader (as the library does), and the streams are offered as the reader's profile.
// Nothing is decoded: Start answers E_NOTIMPL.
#include <windows.h>

#include "AsfHeader.h"
#include "contracts/wmformat/WmFormat.h"
#include "framework/ComServer.h"

#include <mutex>
#include <thread>
#include <vector>

class CHeaderReader : public fw::ComObject<CHeaderReader, IWMReader, IWMProfile> {
public:
    static const fw::QiEntry kQiTable[];
    // Destroying a std::thread that is still joinable calls std::terminate, so the opener must be
    // finished with before the members are destroyed.
    ~CHeaderReader() override;

    // IWMReader
    STDMETHODIMP Open(const WCHAR* url, IWMReaderCallback* callback, void* context) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP GetOutputCount(DWORD* outputs) override;
    STDMETHODIMP GetOutputProps(DWORD output, IWMOutputMediaProps** props) override;
    STDMETHODIMP SetOutputProps(DWORD output, IWMOutputMediaProps* props) override;
    STDMETHODIMP GetOutputFormatCount(DWORD output, DWORD* formats) override;
    STDMETHODIMP GetOutputFormat(DWORD output, DWORD format, IWMOutputMediaProps** props) override;
    STDMETHODIMP Start(QWORD start, QWORD duration, float rate, void* context) override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Resume() override;
    // IWMProfile
    STDMETHODIMP GetVersion(WMT_VERSION* version) override;
    STDMETHODIMP GetName(WCHAR* name, DWORD* length) override;
    STDMETHODIMP SetName(const WCHAR* name) override;
    STDMETHODIMP GetDescription(WCHAR* description, DWORD* length) override;
    STDMETHODIMP SetDescription(const WCHAR* description) override;
    STDMETHODIMP GetStreamCount(DWORD* streams) override;
    STDMETHODIMP GetStream(DWORD index, IWMStreamConfig** config) override;
    STDMETHODIMP GetStreamByNumber(WORD number, IWMStreamConfig** config) override;
    STDMETHODIMP RemoveStream(IWMStreamConfig* config) override;
    STDMETHODIMP RemoveStreamByNumber(WORD number) override;
    STDMETHODIMP AddStream(IWMStreamConfig* config) override;
    STDMETHODIMP ReconfigStream(IWMStreamConfig* config) override;
    STDMETHODIMP CreateNewStream(REFGUID type, IWMStreamConfig** config) override;
    STDMETHODIMP GetMutualExclusionCount(DWORD* count) override;
    STDMETHODIMP GetMutualExclusion(DWORD index, IWMMutualExclusion** exclusion) override;
    STDMETHODIMP RemoveMutualExclusion(IWMMutualExclusion* exclusion) override;
    STDMETHODIMP AddMutualExclusion(IWMMutualExclusion* exclusion) override;
    STDMETHODIMP CreateNewMutualExclusion(IWMMutualExclusion** exclusion) override;

private:
    // std::thread::join throws when called on the thread itself. Keep that in mind for any path
    // that can lead here from the caller's callback, which runs on the opener.
    void JoinOpener();

    std::mutex m_lock;
    std::vector<asf::Stream> m_streams;
    bool m_open = false;
    // Declared last, so it is destroyed first, while the mutex and the stream list that precede it
    // still exist.
    std::thread m_opener;
};
