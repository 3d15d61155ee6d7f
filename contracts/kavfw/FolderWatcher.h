#pragma once
// The folder watcher, an outside COM service shared by the platform's programs: the folders whose music the
// media library collects, registered per client. Only the slots the settings program calls are named; their
// places in the method table are the calling contract, so the unused slots stay declared in between.
// Every call answers an HRESULT and most an out status; a negative value of either is a failure.
#include <windows.h>
#include <objbase.h>

// {D7347882-4BA4-48BC-93F0-B957413A50F6}
inline constexpr CLSID CLSID_FolderWatcher = {
    0xD7347882, 0x4BA4, 0x48BC, {0x93, 0xF0, 0xB9, 0x57, 0x41, 0x3A, 0x50, 0xF6}};
// {C3B16C16-8587-4046-BFED-04786A772EB6}
inline constexpr IID IID_IFolderWatcher = {
    0xC3B16C16, 0x8587, 0x4046, {0xBF, 0xED, 0x04, 0x78, 0x6A, 0x77, 0x2E, 0xB6}};

// The status while the watcher is not ready yet: ask again.
constexpr int kFolderWatcherPending = static_cast<int>(0x8000000A);

struct IFolderWatcher : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Unused3() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused8() = 0;
    // S_FALSE: the folder was registered already.
    virtual HRESULT STDMETHODCALLTYPE RegisterFolder(BSTR client, BSTR folder, int flags, int* status) = 0; // 9
    virtual HRESULT STDMETHODCALLTYPE UnregisterFolder(BSTR client, BSTR folder, int* status) = 0;          // 10
    virtual HRESULT STDMETHODCALLTYPE GetStatusCount(int* count, int* status) = 0;                          // 11
    // The registered folder of an index; the second string and the numbers are the watcher's own.
    virtual HRESULT STDMETHODCALLTYPE GetFolder(int index, BSTR* folder, BSTR* other, int* number1, int* number2,
                                                int* status) = 0;                                          // 12
    virtual HRESULT STDMETHODCALLTYPE RefreshFolder(BSTR client, BSTR folder, int flags, int* status) = 0; // 13
    // Called before each unregistration.
    virtual HRESULT STDMETHODCALLTYPE PrepareUnregister(BSTR client, BSTR folder, int* status) = 0; // 14
};
