#pragma once
// KavCsCdObject: one CD drive and the disc in it. It reads the table of contents through the shared CD
// source filter, the drive and medium kinds, the disc format and the CD-TEXT through the CD writer components
// (fallback values when they cannot answer: a plain CD-ROM drive, an audio disc), the disc texts of an
// Enhanced CD from its information files, and answers the framework's container with the tracks. Driven from
// one thread; drive-check messages arrive at its hidden window (made only in a single-threaded apartment).
#include "CdModule.h"
#include "CdRecords.h"

#include "framework/ComServer.h"
#include "contracts/kavcs/KavCs.h"

#include <memory>
#include <string>

namespace cdplugin {

class CDriveCheckSink;

class CCdObject final
    : public fw::ComObject<CCdObject, IKavCsObject, IKavCsItem, IKavCsContainer, IKavCsCdObject, IKavCsCdNotify> {
public:
    static const fw::QiEntry kQiTable[];
    static HRESULT Create(REFIID iid, void** out);
    ~CCdObject() override;

    // IKavCsObject
    STDMETHODIMP SetObjectCsManager(const GUID* riid, IUnknown* unknown) override;
    STDMETHODIMP SetObjectSource(const GUID* riidSource, IKavCsMedia* source) override;
    STDMETHODIMP OpenObject(LONG mode) override;
    STDMETHODIMP CloseObject() override;

    // IKavCsItem
    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override;
    STDMETHODIMP GetAllProperties(LONG* count, LONG** ids, VARIANT** values) override;
    STDMETHODIMP PutProperty(LONG id, VARIANT value) override;
    STDMETHODIMP GetParentItem(const GUID* riid, void** item) override;
    STDMETHODIMP CreateItemDescriptor(const GUID* riid, void** media) override;

    // IKavCsContainer
    STDMETHODIMP GetItemCount(LONG* count) override;
    STDMETHODIMP GetItemMaxCount(LONG* count) override;
    STDMETHODIMP GetItem(LONG index, const GUID* riid, void** item) override;
    STDMETHODIMP FindItem(const GUID* riid, IKavCsMedia* source, LONG recursive, const GUID* riidItem,
                          void** ppv) override;

    // IKavCsCdObject
    STDMETHODIMP GetDrives(ULONG* drives) override;
    STDMETHODIMP SelectDrive(SHORT drive) override;
    STDMETHODIMP SetCheckDriveNotifyWindow(LONG hWnd, LONG uMsg) override;
    STDMETHODIMP SetCheckDriveCallbackFunction(LONG* function, LONG* cookie) override;
    STDMETHODIMP IsDriveChecked(SHORT drive, LONG* checked) override;
    STDMETHODIMP StartCheckDrive(SHORT drive, LONG force) override;
    STDMETHODIMP StopCheckDrive() override;
    STDMETHODIMP GetCheckDriveProgress(INT* progress) override;
    STDMETHODIMP GetCheckDriveStatus(USHORT* status) override;
    STDMETHODIMP SetRecMode(ULONG mode) override;
    STDMETHODIMP GetRecMode(ULONG* mode) override;
    STDMETHODIMP SetRecQuality(ULONG quality) override;
    STDMETHODIMP GetRecQuality(ULONG* quality) override;
    STDMETHODIMP GetDriveType(ULONG* type) override;
    STDMETHODIMP GetSupportedMedia(ULONG* media) override;
    STDMETHODIMP GetMediaType(ULONG* type) override;
    STDMETHODIMP GetMediaFormat(ULONG* major, ULONG* minor, ULONG* state) override;
    STDMETHODIMP IsMediaInserted(LONG* inserted) override;
    STDMETHODIMP SetMinDiskFreeSpace(ULONG megabytes) override;
    STDMETHODIMP GetMinDiskFreeSpace(ULONG* megabytes) override;
    STDMETHODIMP GetAvailableDstFileTypes(LONG* count, ULONG** types) override;
    STDMETHODIMP GetAvailableDstBitRates(ULONG type, LONG* count, LONG** rates) override;
    STDMETHODIMP EjectDrive() override;
    STDMETHODIMP SetCdTextLanguage(LONG language) override;
    STDMETHODIMP GetCdTextLanguage(LONG* language) override;
    STDMETHODIMP GetDriveTypeAt(SHORT drive, ULONG* type, ULONG* media) override;
    STDMETHODIMP IsMediaInsertedAt(SHORT drive, LONG* inserted) override;
    STDMETHODIMP GetMediaTypeAt(SHORT drive, ULONG* type) override;
    STDMETHODIMP GetMediaFormatAt(SHORT drive, ULONG* major, ULONG* minor, ULONG* state) override;
    STDMETHODIMP GetMediaInfoAt(SHORT drive, ULONG* major, ULONG* minor, ULONG* state, BSTR* title,
                                BSTR* artist) override;

    // IKavCsCdNotify (the filter's thread)
    STDMETHODIMP Notify(LONG code, LONG wParam, LONG lParam) override;

private:
    friend class CDriveCheckSink;
    using CheckCallback = void(__stdcall*)(void* cookie, LONG result);
    // The client's call that a check's end owes it, made after the object's own part.
    struct CheckCall {
        CheckCallback function = nullptr;
        void* cookie = nullptr;
        LONG result = 0;
        void Run() const
        {
            if (function) {
                function(cookie, result);
            }
        }
    };

    // Notify's work: false for a status that ends no check; else the sink (when the filter still holds it)
    // is taken back and `call` is what the client is to hear.
    bool TakeCheckNotify(LONG lParam, IKavCsCdNotify* sink, CheckCall* call);

    CCdObject() = default;
    HRESULT Initialise();
    void Reset();
    // Takes the drive-check sink back from the filter, while the filter still holds it.
    void DropCheckSink();
    HRESULT LoadDrive(bool reset);
    bool OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    void PostClient(WPARAM code, LPARAM status) const;
    HRESULT ValidDrive(SHORT drive, SHORT* resolved) const;

    SHORT m_drive = -1;
    LONG m_trackCount = 0;
    CdRecordTable m_records;
    std::wstring m_jacket;
    LONG m_driveType = 1;     // 11137
    LONG m_discState = -1;    // 11138
    LONG m_mediumType = 1;    // 11139
    LONG m_supported = 0;     // 11140
    LONG m_major = 1;         // 11141
    LONG m_minor = -1;        // 11142
    LONG m_textLanguage = -1; // 11143
    LONG m_charsets = 0;      // 11144
    LONG m_inserted = 0;
    ULONG m_recMode = 0;

    HWND m_clientWindow = nullptr;
    UINT m_clientMessage = 0;
    CheckCallback m_checkFunction = nullptr;
    void* m_checkCookie = nullptr;
    LONG m_lastStatus = 0;
    INT m_lastProgress = 0;
    bool m_done = true;

    fw::ComPtr<IKavCsManager> m_manager;
    CdSourceHold m_source;
    // What the filter holds for the drive check: it outlives this object only as a detached forwarder.
    fw::ComPtr<CDriveCheckSink> m_checkSink;
    bool m_loaded = false;
    std::unique_ptr<fw::CHiddenWindow> m_window;
};

// 1 when the drive's root answers, else 0.
LONG IsRootPresent(int drive);

} // namespace cdplugin
