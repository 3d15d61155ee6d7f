#pragma once
// ZelWmaFile: the tags of a Windows Media file (or an ".mp3" through the same library) as KavCsPropertyId
// properties, the embedded picture, and the codec, channels, sampling rate and bit depth worked out at the
// open. Tags written reach the file when CloseFile flushes the metadata editor.
#include <windows.h>

#include "ReaderOpen.h"
#include "ZelWma.h"
#include "contracts/wmformat/WmFormat.h"
#include "framework/ComServer.h"
#include "framework/Handles.h"

#include <string>

class CZelWmaFile : public fw::ComObject<CZelWmaFile, IZelWmaFile2, IWMReaderCallback, IWMReaderCallbackAdvanced> {
public:
    static const fw::QiEntry kQiTable[];
    ~CZelWmaFile() override;

    // IZelWmaFile
    STDMETHODIMP OpenFile(BSTR fileName, LONG openMode) override;
    STDMETHODIMP CloseFile() override;
    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override;
    STDMETHODIMP PutProperty(LONG id, VARIANT value) override;
    STDMETHODIMP GetSupportedProperties(LONG* count, LONG** ids) override;
    // IZelWmaFile2
    STDMETHODIMP GetBinaryProperty(LONG id, LONG* size, BYTE** data) override;
    STDMETHODIMP PutBinaryaProperty(LONG id, LONG size, BYTE* data) override;
    STDMETHODIMP GetPictureProperty(BSTR* mimeType, LONG* pictureType, BSTR* description, LONG* size,
                                    BYTE** data) override;
    STDMETHODIMP PutPictureProperty(BSTR mimeType, LONG pictureType, BSTR description, LONG size, BYTE* data) override;
    // IWMStatusCallback, IWMReaderCallback
    STDMETHODIMP OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE type, BYTE* value, void* context) override;
    STDMETHODIMP OnSample(DWORD output, QWORD time, QWORD duration, DWORD flags, INSSBuffer* sample,
                          void* context) override;
    // IWMReaderCallbackAdvanced: nothing to do
    STDMETHODIMP OnStreamSample(WORD stream, QWORD time, QWORD duration, DWORD flags, INSSBuffer* sample,
                                void* context) override;
    STDMETHODIMP OnTime(QWORD time, void* context) override;
    STDMETHODIMP OnStreamSelection(WORD count, WORD* streams, WMT_STREAM_SELECTION* selections, void* context) override;
    STDMETHODIMP OnOutputPropsChanged(DWORD output, WM_MEDIA_TYPE* type, void* context) override;
    STDMETHODIMP AllocateForStream(WORD stream, DWORD size, INSSBuffer** sample, void* context) override;
    STDMETHODIMP AllocateForOutput(DWORD output, DWORD size, INSSBuffer** sample, void* context) override;

private:
    HRESULT Open(const std::wstring& path, LONG openMode);
    HRESULT ReadProtection(const std::wstring& path);
    HRESULT ReadAudioFormat(const std::wstring& path);
    HRESULT ReadCodecInfo();
    void ReleaseAll();
    // The index of the first "WM/Picture" of stream 0, or S_FALSE when there is none.
    HRESULT FindPicture(WORD* index);

    zelwma::ReaderOpen m_open;
    fw::ComPtr<IWMMetadataEditor2> m_editor;
    fw::ComPtr<IWMHeaderInfo3> m_header;
    fw::ComPtr<IWMReader> m_reader;
    std::wstring m_codecName;
    std::wstring m_codecDescription;
    WMT_CODEC_INFO_TYPE m_codecType = WMT_CODECINFO_UNKNOWN;
    BOOL m_protected = FALSE;
    LONG m_codec = 0;
    LONG m_channels = 2;
    LONG m_samplingRate = 0;
    LONG m_bitsPerSample = 0;
    LONGLONG m_fileSize = 0;
    BOOL m_readOnly = FALSE;
    LONG m_fileKind = 265;
};
