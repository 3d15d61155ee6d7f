/*
 * The object is its own reader callback: OpenFile waits in m_open until OnStatus reports the open,
 * then Scan reads the profile and fills m_media for GetStreamMedia.
 */
#pragma once
// ZelWmaCheckMedia: which kinds of streams a file holds, from the reader's profile.
#include <windows.h>

#include "ReaderOpen.h"
#include "ZelWma.h"
#include "framework/ComServer.h"

class CZelWmaCheckMedia : public fw::ComObject<CZelWmaCheckMedia, IZelWmaCheckMedia, IWMReaderCallback> {
public:
    static const fw::QiEntry kQiTable[];

    // IZelWmaCheckMedia
    STDMETHODIMP OpenFile(BSTR fileName) override;
    STDMETHODIMP CloseFile() override;
    STDMETHODIMP GetStreamMedia(LONG* media) override;
    // IWMStatusCallback, IWMReaderCallback
    STDMETHODIMP OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE type, BYTE* value, void* context) override;
    STDMETHODIMP OnSample(DWORD output, QWORD time, QWORD duration, DWORD flags, INSSBuffer* sample,
                          void* context) override;

private:
    HRESULT Scan(IWMReader* reader);

    zelwma::ReaderOpen m_open;
    // The zelWmaMedia_ bits of the last scan, 0 before the first.
    LONG m_media = 0;
};
