// Stand-in of the Windows Media Format library's metadata editor and reader, for tests where the system's
// library only stubs them (Wine: WMCreateEditor answers E_NOTIMPL, and its reader opens no ASF file without a
// GStreamer ASF demuxer). The WMA file component loads it when DAYTIDE_WMFORMAT_STANDIN names it; it then
// keeps each of the system's functions that works, tried once on a small ASF file of its own, and puts its
// own in place of the others.
#include "AsfHeader.h"
#include "HeaderReader.h"
#include "MetadataEditor.h"
#include "base/FileUtil.h"
#include "contracts/wmformat/WmFormat.h"
#include "framework/Handles.h"

#include <atomic>
#include <new>
#include <string>
#include <vector>

namespace {

HRESULT WINAPI StandinCreateEditor(IWMMetadataEditor** editor)
{
    return fw::CreateComInstance<CMetadataEditor>(IID_IWMMetadataEditor, reinterpret_cast<void**>(editor));
}

HRESULT WINAPI StandinCreateReader(IUnknown*, DWORD, IWMReader** reader)
{
    return fw::CreateComInstance<CHeaderReader>(IID_IWMReader, reinterpret_cast<void**>(reader));
}

bool SystemEditorWorks(WMCreateEditorFn create)
{
    if (!create) {
        return false;
    }
    IWMMetadataEditor* editor = nullptr;
    HRESULT hr = create(&editor);
    if (SUCCEEDED(hr) && editor) {
        editor->Release();
        return true;
    }
    return false;
}

// A one-stream audio file: the header with its file and stream properties, then an empty data object.
std::vector<uint8_t> ProbeFile()
{
    auto le = [](std::vector<uint8_t>& out, uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        }
    };
    auto guid = [&](std::vector<uint8_t>& out, const asf::Guid& g) {
        le(out, g.d1, 4);
        le(out, g.d2, 2);
        le(out, g.d3, 2);
        out.insert(out.end(), g.d4, g.d4 + 8);
    };
    asf::Header header;
    asf::RawObject file;
    file.guid = asf::kFileProperties;
    file.body.assign(16, 0x42);
    le(file.body, 0, 8);        // file size, set by WriteHeader
    le(file.body, 0, 8);        // creation date
    le(file.body, 0, 8);        // packets
    le(file.body, 10000000, 8); // play duration
    le(file.body, 10000000, 8); // send duration
    le(file.body, 0, 8);        // preroll
    le(file.body, 2, 4);        // seekable
    le(file.body, 3200, 4);
    le(file.body, 3200, 4);
    le(file.body, 128000, 4);
    asf::RawObject stream;
    stream.guid = asf::kStreamProperties;
    guid(stream.body, asf::kAudioMedia);
    guid(stream.body, {0x20FB5700, 0x5B55, 0x11CF, {0xA8, 0xFD, 0x00, 0x80, 0x5F, 0x5C, 0x44, 0x2B}});
    le(stream.body, 0, 8);
    le(stream.body, 18, 4);
    le(stream.body, 0, 4);
    le(stream.body, 1, 2);
    le(stream.body, 0, 4);
    for (uint64_t v : {0x161ull, 2ull, 44100ull, 16000ull, 2972ull, 16ull, 0ull}) {
        le(stream.body, v, v == 44100 || v == 16000 ? 4 : 2);
    }
    header.objects = {file, stream};
    std::vector<uint8_t> bytes = asf::WriteHeader(header, 50);
    guid(bytes, asf::kDataObject);
    le(bytes, 50, 8);
    bytes.insert(bytes.end(), 16, 0x42);
    le(bytes, 0, 8);
    le(bytes, 0x0101, 2);
    return bytes;
}

class CProbeCallback : public fw::ComObject<CProbeCallback, IWMReaderCallback> {
public:
    static const fw::QiEntry kQiTable[];
    CProbeCallback() : m_opened(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    STDMETHODIMP OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE, BYTE*, void*) override
    {
        if (status == WMT_OPENED) {
            m_result = hr;
            ::SetEvent(m_opened.get());
        }
        return S_OK;
    }
    STDMETHODIMP OnSample(DWORD, QWORD, QWORD, DWORD, INSSBuffer*, void*) override { return S_OK; }
    bool Opened(DWORD ms) { return ::WaitForSingleObject(m_opened.get(), ms) == WAIT_OBJECT_0 && SUCCEEDED(m_result); }

private:
    fw::UniqueHandle m_opened;
    std::atomic<HRESULT> m_result{E_FAIL};
};
const fw::QiEntry CProbeCallback::kQiTable[] = {FW_QI_ENTRY(CProbeCallback, IWMReaderCallback, IID_IWMReaderCallback),
                                                FW_QI_ENTRY(CProbeCallback, IWMReaderCallback, IID_IWMStatusCallback),
                                                FW_QI_END};

// True when the system's reader opens an ASF file and reports it within a short bound.
bool SystemReaderWorks(WMCreateReaderFn create)
{
    wchar_t folder[MAX_PATH] = {};
    if (!create || !::GetTempPathW(MAX_PATH, folder)) {
        return false;
    }
    std::wstring path = CreateTempFileBeside(std::wstring(folder) + L"probe.wma", L"wmp");
    if (path.empty()) {
        return false;
    }
    bool works = false;
    std::vector<uint8_t> bytes = ProbeFile();
    fw::UniqueHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size()) {
        file.reset();
        fw::ComPtr<IWMReader> reader;
        fw::ComPtr<CProbeCallback> callback;
        callback.Attach(new (std::nothrow) CProbeCallback()); // at one reference
        if (callback && SUCCEEDED(create(nullptr, kWmRightPlayback, reader.Put())) &&
            SUCCEEDED(reader->Open(path.c_str(), callback.Get(), nullptr))) {
            works = callback->Opened(2000);
            reader->Close();
        }
    }
    file.reset();
    ::DeleteFileW(path.c_str());
    return works;
}

} // namespace

extern "C" HRESULT WINAPI WMCreateEditor(IWMMetadataEditor** editor)
{
    return StandinCreateEditor(editor);
}

extern "C" HRESULT WINAPI WMCreateReader(IUnknown* reserved, DWORD rights, IWMReader** reader)
{
    return StandinCreateReader(reserved, rights, reader);
}

extern "C" BOOL WINAPI InstallMediaFormatStandin(MediaFormatCalls* calls)
{
    if (!calls || calls->size != sizeof(MediaFormatCalls)) {
        return FALSE;
    }
    if (!SystemEditorWorks(calls->WMCreateEditor)) {
        calls->WMCreateEditor = StandinCreateEditor;
    }
    if (!SystemReaderWorks(calls->WMCreateReader)) {
        calls->WMCreateReader = StandinCreateReader;
    }
    return TRUE;
}
