#pragma once
// The metadata editor that the system's library only stubs here: the attributes of stream 0 of an ASF file
// (content description, extended content description, metadata library, and the read-only Duration,
// Bitrate, Seekable and Is_Protected), its codec list, and Flush, which rewrites the header safely.
#include <windows.h>

#include "AsfFile.h"
#include "contracts/wmformat/WmFormat.h"
#include "framework/ComServer.h"

class CMetadataEditor : public fw::ComObject<CMetadataEditor, IWMMetadataEditor2, IWMHeaderInfo3> {
public:
    static const fw::QiEntry kQiTable[];

    // IWMMetadataEditor
    STDMETHODIMP Open(const WCHAR* fileName) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP Flush() override;
    // IWMMetadataEditor2
    STDMETHODIMP OpenEx(const WCHAR* fileName, DWORD desiredAccess, DWORD shareMode) override;
    // IWMHeaderInfo
    STDMETHODIMP GetAttributeCount(WORD stream, WORD* count) override;
    STDMETHODIMP GetAttributeByIndex(WORD index, WORD* stream, WCHAR* name, WORD* nameLength, WMT_ATTR_DATATYPE* type,
                                     BYTE* value, WORD* length) override;
    STDMETHODIMP GetAttributeByName(WORD* stream, LPCWSTR name, WMT_ATTR_DATATYPE* type, BYTE* value,
                                    WORD* length) override;
    STDMETHODIMP SetAttribute(WORD stream, LPCWSTR name, WMT_ATTR_DATATYPE type, const BYTE* value,
                              WORD length) override;
    STDMETHODIMP GetMarkerCount(WORD* markers) override;
    STDMETHODIMP GetMarker(WORD index, WCHAR* name, WORD* nameLength, QWORD* time) override;
    STDMETHODIMP AddMarker(LPCWSTR_WMSDK_TYPE_SAFE name, QWORD time) override;
    STDMETHODIMP RemoveMarker(WORD index) override;
    STDMETHODIMP GetScriptCount(WORD* scripts) override;
    STDMETHODIMP GetScript(WORD index, WCHAR* type, WORD* typeLength, WCHAR* command, WORD* commandLength,
                           QWORD* time) override;
    STDMETHODIMP AddScript(LPCWSTR_WMSDK_TYPE_SAFE type, LPCWSTR_WMSDK_TYPE_SAFE command, QWORD time) override;
    STDMETHODIMP RemoveScript(WORD index) override;
    // IWMHeaderInfo2
    STDMETHODIMP GetCodecInfoCount(DWORD* count) override;
    STDMETHODIMP GetCodecInfo(DWORD index, WORD* nameLength, WCHAR* name, WORD* descriptionLength, WCHAR* description,
                              WMT_CODEC_INFO_TYPE* type, WORD* infoLength, BYTE* info) override;
    // IWMHeaderInfo3
    STDMETHODIMP GetAttributeCountEx(WORD stream, WORD* count) override;
    STDMETHODIMP GetAttributeIndices(WORD stream, LPCWSTR name, WORD* language, WORD* indices, WORD* count) override;
    STDMETHODIMP GetAttributeByIndexEx(WORD stream, WORD index, LPWSTR name, WORD* nameLength, WMT_ATTR_DATATYPE* type,
                                       WORD* language, BYTE* value, DWORD* length) override;
    STDMETHODIMP ModifyAttribute(WORD stream, WORD index, WMT_ATTR_DATATYPE type, WORD language, const BYTE* value,
                                 DWORD length) override;
    STDMETHODIMP AddAttribute(WORD stream, LPCWSTR name, WORD* index, WMT_ATTR_DATATYPE type, WORD language,
                              const BYTE* value, DWORD length) override;
    STDMETHODIMP DeleteAttribute(WORD stream, WORD index) override;
    STDMETHODIMP AddCodecInfo(LPCWSTR_WMSDK_TYPE_SAFE name, LPCWSTR_WMSDK_TYPE_SAFE description,
                              WMT_CODEC_INFO_TYPE type, WORD infoLength, BYTE* info) override;

private:
    // An attribute of stream 0 from a caller's name and value; a computed one's name is refused.
    HRESULT NewAttribute(WORD stream, LPCWSTR name, WMT_ATTR_DATATYPE type, WORD language, const BYTE* value,
                         DWORD length, asf::Attribute& out);
    // The attribute at `index` of stream 0; null when there is none or no file is open.
    asf::Attribute* At(WORD stream, WORD index);

    wmformat_standin::AsfFile m_file;
    bool m_changed = false;
};
