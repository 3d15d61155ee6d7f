// Stand-in of the Windows Media Format library's metadata editor and reader, for tests where the system's
// library only stubs them (Wine: WMCreateEditor answers E_NOTIMPL, and its reader opens no ASF file without a
// GStreamer ASF demuxer). The WMA file component loads it when DAYTIDE_WMFORMAT_STANDIN names it; it then
// takes the system's editor where that works and its own otherwise, and its own header reader.
#include "HeaderReader.h"
#include "MetadataEditor.h"
#include "contracts/wmformat/WmFormat.h"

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
    calls->WMCreateReader = StandinCreateReader;
    return TRUE;
}
