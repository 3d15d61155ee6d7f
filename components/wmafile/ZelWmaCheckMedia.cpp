/*
 * Collects the kinds of streams in a file as a set of bits. OpenFile does all the work: it opens a
 * reader, lets Scan walk the profile into m_media and closes the reader again. GetStreamMedia then
 * only hands out the bits, so it is called after OpenFile.
 */
#include "ZelWmaCheckMedia.h"

#include "contracts/kavcs/KavCsConstants.h"

#include <sys/stat.h>

// IWMReaderCallback derives from IWMStatusCallback, so one pointer answers for both.
const fw::QiEntry CZelWmaCheckMedia::kQiTable[] = {
    FW_QI_ENTRY(CZelWmaCheckMedia, IZelWmaCheckMedia, IID_IZelWmaCheckMedia),
    FW_QI_ENTRY(CZelWmaCheckMedia, IWMReaderCallback, IID_IWMReaderCallback),
    FW_QI_ENTRY(CZelWmaCheckMedia, IWMReaderCallback, IID_IWMStatusCallback), FW_QI_END};

STDMETHODIMP CZelWmaCheckMedia::OpenFile(BSTR fileName)
{
    try {
        std::wstring path = fileName ? fileName : L"";
        struct _stati64 status = {};
        // Tested first so that a missing file gets its own error instead of the reader's. A null
        // name becomes an empty path and ends here too.
        if (_wstati64(path.c_str(), &status) != 0) {
            return KAVCS_E_FILE_MISSING;
        }
        fw::ComPtr<IWMReader> reader;
        HRESULT hr = m_open.Open(path, this, reader);
        if (FAILED(hr)) {
            return hr;
        }
        hr = Scan(reader.Get());
        reader->Close();
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT CZelWmaCheckMedia::Scan(IWMReader* reader)
{
    struct Kind {
        const GUID* type;
        LONG bit;
    };
    static const Kind kKinds[] = {
        {&WMMEDIATYPE_Video, zelWmaMedia_Video},   {&WMMEDIATYPE_Audio, zelWmaMedia_Audio},
        {&kWmMediaTypeScript, zelWmaMedia_Script}, {&kWmMediaTypeFileTransfer, zelWmaMedia_FileTransfer},
        {&kWmMediaTypeImage, zelWmaMedia_Image},   {&kWmMediaTypeText, zelWmaMedia_Text}};
    // Kinds add up and do not count: one video and two audio streams give zelWmaMedia_Video and
    // zelWmaMedia_Audio, each once. A stream of a kind outside the table adds nothing.
    m_media = 0;
    fw::ComPtr<IWMProfile> profile;
    fw::ComPtr<IWMReader> held(reader);
    HRESULT hr = held.As(IID_IWMProfile, profile);
    DWORD count = 0;
    if (SUCCEEDED(hr)) {
        hr = profile->GetStreamCount(&count);
    }
    for (DWORD i = 0; SUCCEEDED(hr) && i < count; ++i) {
        fw::ComPtr<IWMStreamConfig> config;
        GUID type = GUID_NULL;
        // A stream that cannot be described is skipped; the scan's result is that of the last one.
        HRESULT stream = profile->GetStream(i, config.Put());
        if (SUCCEEDED(stream)) {
            stream = config->GetStreamType(&type);
        }
        if (SUCCEEDED(stream)) {
            for (const Kind& kind : kKinds) {
                if (::IsEqualGUID(type, *kind.type)) {
                    m_media |= kind.bit;
                }
            }
        }
        // With three streams, a failure of the second is forgotten, while a failure of the third
        // is returned although the bits of the first two stay in m_media.
        if (i + 1 == count) {
            hr = stream;
        }
    }
    return hr;
}

// Nothing is left to close, since OpenFile closes its reader before it returns.
STDMETHODIMP CZelWmaCheckMedia::CloseFile()
{
    return S_OK;
}

STDMETHODIMP CZelWmaCheckMedia::GetStreamMedia(LONG* media)
{
    if (!media) {
        return E_INVALIDARG;
    }
    *media = m_media;
    return S_OK;
}

// Runs on the reader's thread while OpenFile waits in m_open.
STDMETHODIMP CZelWmaCheckMedia::OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE, BYTE*, void*)
{
    m_open.OnStatus(status, hr);
    return S_OK;
}

STDMETHODIMP CZelWmaCheckMedia::OnSample(DWORD, QWORD, QWORD, DWORD, INSSBuffer*, void*)
{
    return S_OK;
}
