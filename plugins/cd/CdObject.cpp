/*
 * Implements the COM object for a CD drive: it answers questions about drive and disc, lists the
 * tracks as items and runs the drive check. SelectDrive leads to LoadDrive, which fills the
 * members and m_records that GetProperty, GetItem and CreateItemDescriptor answer from, while the
 * methods ending in At read a given drive afresh. Drive-check results reach the client on two
 * paths: a callback function, through the filter's notify sink, and messages posted to the
 * client's window. The filter is shared through CdSourceHold, so a sink is removed before the hold
 * is released.
 */
#include "CdObject.h"

#include "CdDriveQueries.h"
#include "CdTrack.h"

#include "framework/Result.h"
#include "framework/Trace.h"
#include "plugins/kit/MediaProperties.h"

#include <mmsystem.h>

#include <atomic>
#include <iterator>
#include <mutex>

namespace cdplugin {

const fw::QiEntry CCdObject::kQiTable[] = {FW_QI_ENTRY(CCdObject, IKavCsObject, IID_IKavCsObject),
                                           FW_QI_ENTRY(CCdObject, IKavCsItem, IID_IKavCsItem),
                                           FW_QI_ENTRY(CCdObject, IKavCsContainer, IID_IKavCsContainer),
                                           FW_QI_ENTRY(CCdObject, IKavCsCdObject, IID_IKavCsCdObject),
                                           FW_QI_ENTRY(CCdObject, IKavCsCdNotify, zelcd::kIidCdNotify),
                                           FW_QI_END};

namespace {

constexpr const wchar_t* kTraceContext = L"cd object";

// GetAllProperties gets its values from GetProperty, so an id added here also needs a case there;
// without one the answer is KAVCS_E_UNSUPPORTED.
constexpr LONG kObjectProperties[] = {kavcs::kPropCategory,    kavcs::kPropMediaKind,     kavcs::kPropTitle,
                                      kavcs::kPropArtist,      kavcs::kPropJacketPath,    kavcs::kPropDriveType,
                                      kavcs::kPropDiscState,   kavcs::kPropMediumType,    kavcs::kPropSupportedMedia,
                                      kavcs::kPropDiscFormat,  kavcs::kPropDiscSubFormat, kavcs::kPropTextLanguage,
                                      kavcs::kPropTextCharsets};

constexpr LONG kEnhancedCd = 4;
constexpr LONG kCdTextFormat = 5; // the major format once CD-TEXT strings were read

// PostClient sends these to the client's window as wParam; a changed number would reach clients as
// a different event.
enum CheckCode : WPARAM { kCheckPreparing = 1, kCheckBegun = 2, kCheckSucceeded = 3, kCheckFailed = 4 };

// Drive 3 gives D. There is no range check: IsDriveChecked and StartCheckDrive call ValidDrive
// first, and EjectDrive tests the number itself.
wchar_t Letter(int drive)
{
    return static_cast<wchar_t>(L'A' + drive);
}

bool FileExists(const std::wstring& path)
{
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The array comes from CoTaskMemAlloc, so the caller frees it with CoTaskMemFree. On failure count
// and values aren't written, which is why the callers set them to 0 and null first.
HRESULT OneValueArray(ULONG value, LONG* count, ULONG** values)
{
    auto* array = static_cast<ULONG*>(::CoTaskMemAlloc(sizeof(ULONG)));
    if (!array) {
        return E_OUTOFMEMORY;
    }
    array[0] = value;
    *count = 1;
    *values = array;
    return S_OK;
}

} // namespace

// The drive check's sink as the filter holds it: it forwards to the drive object while that lives, so that
// the filter's reference neither keeps the object alive nor reaches it after its end.
class CDriveCheckSink final : public fw::ComObject<CDriveCheckSink, IKavCsCdNotify> {
public:
    static const fw::QiEntry kQiTable[];
    // The owner isn't counted, so it must call Detach before it dies; DropCheckSink does that.
    explicit CDriveCheckSink(CCdObject* owner) : m_owner(owner) {}

    STDMETHODIMP Notify(LONG, LONG, LONG lParam) override
    {
        fw::ComPtr<CDriveCheckSink> self(this); // the filter's reference may go while the client's code runs
        CCdObject::CheckCall call;
        {
            // Held while the object is read, so Detach can't return in the middle of
            // TakeCheckNotify. After Detach m_owner is null, and late notifications end here.
            std::lock_guard<std::mutex> guard(m_lock);
            if (!m_owner || !m_owner->TakeCheckNotify(lParam, this, &call)) {
                return S_OK;
            }
        }
        // Outside the lock, and nothing of the object is touched after it: the client's callback may reset or
        // release the drive object, or wait for the thread that does.
        call.Run();
        return S_OK;
    }
    // Waits for a notification that is reading the object, not for the client's callback.
    void Detach()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_owner = nullptr;
    }

private:
    std::mutex m_lock;
    CCdObject* m_owner;
};

const fw::QiEntry CDriveCheckSink::kQiTable[] = {FW_QI_ENTRY(CDriveCheckSink, IKavCsCdNotify, zelcd::kIidCdNotify),
                                                 FW_QI_END};

LONG IsRootPresent(int drive)
{
    std::wstring root = DriveRoot(drive);
    return !root.empty() && ::GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

HRESULT CCdObject::Create(REFIID iid, void** out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    return fw::ComGuard([&]() -> HRESULT {
        fw::ComPtr<CCdObject> object;
        object.Attach(new CCdObject());
        RETURN_IF_FAILED(object->Initialise());
        return object->QueryInterface(iid, out);
    });
}

HRESULT CCdObject::Initialise()
{
    // A missing filter isn't fatal: the object is still created, and the drive-check methods
    // answer E_FAIL until LoadDrive acquires the filter.
    fw::TraceIfFailed(m_source.Acquire(), kTraceContext, L"the CD source filter");
    // A thread that is already a single-threaded apartment refuses the multithreaded initialisation.
    HRESULT probe = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // A successful probe must be balanced, or the thread would stay initialised because of this
    // object.
    if (SUCCEEDED(probe)) {
        ::CoUninitialize();
    }
    // Only a thread in a single-threaded apartment gets the hidden window, as such a thread is
    // expected to pump messages. In the multithreaded case no window is made, and OnWindowMessage
    // isn't reached through one.
    if (probe == RPC_E_CHANGED_MODE) {
        m_window = std::make_unique<fw::CHiddenWindow>();
        RETURN_HR_IF(E_FAIL, FAILED(m_window->Create(
                                 [this](UINT msg, WPARAM w, LPARAM l) { return OnWindowMessage(msg, w, l); })));
    }
    return S_OK;
}

CCdObject::~CCdObject()
{
    // Must come before Release: ClearNotify does nothing once the hold has dropped its control,
    // and the filter could keep the sink.
    DropCheckSink();
    m_source.Release();
    m_records.Clear();
}

void CCdObject::DropCheckSink()
{
    if (!m_checkSink) {
        return;
    }
    // Detach comes first, so that from here on the object isn't touched even if the filter still
    // calls the sink.
    m_checkSink->Detach();
    // Only while the filter still holds it: a player or the ripper may have set its own sink since.
    m_source.ClearNotify(m_checkSink.Get());
    m_checkSink.Reset();
}

// Takes the object back to having no disc loaded. The drive number, the text settings and the
// client's window stay, so LoadDrive can call this and carry on with the same m_drive.
void CCdObject::Reset()
{
    DropCheckSink();
    m_source.Release();
    m_loaded = false;
    m_trackCount = 0;
    m_jacket.clear();
    m_records.Clear();
}

STDMETHODIMP CCdObject::SetObjectCsManager(const GUID*, IUnknown* unknown)
{
    m_manager.Reset();
    if (!unknown) {
        return S_OK;
    }
    return unknown->QueryInterface(IID_IKavCsManager, m_manager.PutVoid());
}

STDMETHODIMP CCdObject::SetObjectSource(const GUID*, IKavCsMedia* source)
{
    if (!source) {
        return S_OK;
    }
    LONG value = 0;
    if (kavcs::ReadLong(source, kavcs::kPropDrive, &value)) {
        // Keeps the low 16 bits as a signed number: 3 stays 3 and 65535 becomes -1, which means no
        // drive. Nothing is read from the disc here; that waits for SelectDrive.
        m_drive = static_cast<SHORT>(value & 0xFFFF);
    }
    if (kavcs::ReadLong(source, kavcs::kPropTextLanguage, &value)) {
        m_textLanguage = value;
    }
    if (kavcs::ReadLong(source, kavcs::kPropTextCharsets, &value)) {
        m_charsets = value;
    }
    return S_OK;
}

STDMETHODIMP CCdObject::OpenObject(LONG)
{
    return S_OK;
}

STDMETHODIMP CCdObject::CloseObject()
{
    return S_OK;
}

STDMETHODIMP CCdObject::GetProperty(LONG id, VARIANT* value)
{
    if (FAILED(kavcs::ClearAnswer(value))) {
        return E_INVALIDARG;
    }
    return fw::ComGuard([&]() -> HRESULT {
        switch (id) {
        case kavcs::kPropTitle:
            // Record 0 holds the texts of the disc as a whole; the tracks start at record 1.
            return kavcs::AnswerString(value, m_records[0].title);
        case kavcs::kPropArtist:
            return kavcs::AnswerString(value, m_records[0].artist);
        case kavcs::kPropJacketPath:
            return kavcs::AnswerString(value, m_jacket.c_str());
        case kavcs::kPropCategory:
        case kavcs::kPropMediaKind:
            return kavcs::AnswerLong(value, 1);
        case kavcs::kPropDriveType:
            return kavcs::AnswerLong(value, m_driveType);
        case kavcs::kPropDiscState:
            return kavcs::AnswerLong(value, m_discState);
        case kavcs::kPropMediumType:
            return kavcs::AnswerLong(value, m_mediumType);
        case kavcs::kPropSupportedMedia:
            return kavcs::AnswerLong(value, m_supported);
        case kavcs::kPropDiscFormat:
            return kavcs::AnswerLong(value, m_major);
        case kavcs::kPropDiscSubFormat:
            return kavcs::AnswerLong(value, m_minor);
        case kavcs::kPropTextLanguage:
            return kavcs::AnswerLong(value, m_textLanguage);
        case kavcs::kPropTextCharsets:
            return kavcs::AnswerLong(value, m_charsets);
        default:
            return KAVCS_E_UNSUPPORTED;
        }
    });
}

STDMETHODIMP CCdObject::GetAllProperties(LONG* count, LONG** ids, VARIANT** values)
{
    return kavcs::AnswerAllProperties(
        kObjectProperties, static_cast<LONG>(std::size(kObjectProperties)),
        [this](LONG id, VARIANT* v) { return GetProperty(id, v); }, count, ids, values);
}

STDMETHODIMP CCdObject::PutProperty(LONG, VARIANT)
{
    return KAVCS_E_UNSUPPORTED;
}

STDMETHODIMP CCdObject::GetParentItem(const GUID*, void** item)
{
    if (item) {
        *item = nullptr;
    }
    return E_FAIL;
}

STDMETHODIMP CCdObject::CreateItemDescriptor(const GUID* riid, void** media)
{
    if (!riid || !media) {
        return E_INVALIDARG;
    }
    *media = nullptr;
    if (!m_manager) {
        return E_FAIL;
    }
    return fw::ComGuard([&]() -> HRESULT {
        fw::ComPtr<IKavCsMedia> descriptor;
        RETURN_IF_FAILED(m_manager->CreateMedia(kavcs::kDescriptorList, &IID_IKavCsMedia, descriptor.PutVoid()));
        RETURN_IF_FAILED(kavcs::PutLong(descriptor.Get(), kavcs::kPropCategory, 1));
        RETURN_IF_FAILED(kavcs::PutLong(descriptor.Get(), kavcs::kPropMediaKind, kavcs::kKindCd));
        RETURN_IF_FAILED(kavcs::PutShort(descriptor.Get(), kavcs::kPropDrive, m_drive));
        fw::ComPtr<IKavCsMediaList> list;
        RETURN_IF_FAILED(descriptor.As(IID_IKavCsMediaList, list));
        RETURN_IF_FAILED(list->SetItemCount(m_trackCount));
        // Track numbers in the descriptor start at 0, the same index that FindItem reads back and
        // gives to GetItem.
        for (LONG i = 0; i < m_trackCount; ++i) {
            RETURN_IF_FAILED(kavcs::PutItemLong(list.Get(), i, kavcs::kPropTrackNumber, i));
        }
        return descriptor->QueryInterface(*riid, media);
    });
}

STDMETHODIMP CCdObject::GetItemCount(LONG* count)
{
    if (count) {
        *count = m_trackCount;
    }
    return S_OK;
}

STDMETHODIMP CCdObject::GetItemMaxCount(LONG* count)
{
    if (!count) {
        return E_INVALIDARG;
    }
    *count = kMaxTracks;
    return S_OK;
}

STDMETHODIMP CCdObject::GetItem(LONG index, const GUID* riid, void** item)
{
    if (!riid || !item) {
        return E_INVALIDARG;
    }
    *item = nullptr;
    if (index < 0 || index >= m_trackCount) {
        return E_FAIL;
    }
    // Item 0 is the first track, so it gets the address of record 1.
    return fw::CreateComInstance<CCdTrack>(*riid, item, static_cast<IKavCsItem*>(this), index, LONG(m_drive),
                                           &m_records[index + 1]);
}

STDMETHODIMP CCdObject::FindItem(const GUID* riid, IKavCsMedia* source, LONG, const GUID*, void** ppv)
{
    if (!source || !ppv) {
        return E_INVALIDARG;
    }
    *ppv = nullptr;
    fw::ScopedVariant value;
    HRESULT hr = source->GetProperty(kavcs::kPropTrackNumber, value.Put());
    if (FAILED(hr)) {
        return hr;
    }
    fw::ScopedVariant index;
    // The source may hold the number in another variant type; it is converted to a LONG, and what
    // can't be converted gives E_FAIL.
    if (FAILED(::VariantChangeType(index.Put(), const_cast<VARIANT*>(&value.Get()), 0, VT_I4))) {
        return E_FAIL;
    }
    return GetItem(index.Get().lVal, riid, ppv);
}

STDMETHODIMP CCdObject::GetDrives(ULONG* drives)
{
    if (!drives) {
        return E_INVALIDARG;
    }
    ULONG found = 0;
    const DWORD present = ::GetLogicalDrives();
    for (int n = 0; n < 26; ++n) {
        // Bit n stands for drive n: CD drives at D: and E: give 0x18. The bit from
        // GetLogicalDrives is tested first, so absent letters aren't asked about.
        if ((present & (1u << n)) && IsCdRoot(DriveRoot(n).c_str())) {
            found |= 1u << n;
        }
    }
    *drives = found;
    return S_OK;
}

STDMETHODIMP CCdObject::SelectDrive(SHORT drive)
{
    return fw::ComGuard([&]() -> HRESULT {
        m_drive = drive;
        // Drive -1 unloads the disc and lets go of the filter. With m_drive at -1, ValidDrive then
        // refuses -1 too, as there is no selected drive to stand in for it.
        if (drive == -1) {
            Reset();
            return S_OK;
        }
        if (drive < 0 || drive > 25) {
            return E_INVALIDARG;
        }
        return LoadDrive(true);
    });
}

// With reset, opens the drive anew in the filter; without, only reads the disc's data again
// through the filter already held, as the drive check does. It returns at the first failed step,
// so members set before that keep their new values.
HRESULT CCdObject::LoadDrive(bool reset)
{
    const std::wstring root = DriveRoot(m_drive);
    RETURN_HR_IF(E_INVALIDARG, root.empty());
    const wchar_t letter = root[0];
    QueryDriveType(letter, &m_driveType, &m_supported);
    QueryDiscFormat(letter, &m_major, &m_minor, &m_discState);
    m_mediumType = QueryMediumType(letter);
    if (reset) {
        Reset();
    }
    // An empty drive isn't an error at this step: IsMediaInsertedAt then gives 0 with S_OK, and
    // loading goes on.
    RETURN_IF_FAILED(IsMediaInsertedAt(m_drive, &m_inserted));
    if (reset) {
        // Reset gave up the hold, so it is taken again; if no one else held the filter, this is a
        // new instance.
        RETURN_IF_FAILED(m_source.Acquire());
        fw::ComPtr<IFileSourceFilter> file;
        RETURN_IF_FAILED(::fw::ComPtr<IBaseFilter>(m_source.Filter()).As(IID_IFileSourceFilter, file));
        RETURN_IF_FAILED(file->Load(root.c_str(), nullptr));
        m_loaded = true;
    }
    if (m_major == kEnhancedCd) {
        RETURN_IF_FAILED(ReadEnhancedCdInfo(letter, &m_records));
        std::wstring jacket = std::wstring(1, letter) + L":\\PICTURES\\JACKET01.00J";
        m_jacket = FileExists(jacket) ? jacket : std::wstring();
    }
    IZelCdSrcControl* control = m_source.Control();
    RETURN_HR_IF(E_FAIL, !control);
    LONG count = 0;
    RETURN_IF_FAILED(control->GetTrackCount(&count));
    // A count of -1 becomes 0 and one above kMaxTracks is cut to it, which bounds how far the loop
    // below and GetItem reach into m_records.
    m_trackCount = count < 0 ? 0 : count > kMaxTracks ? kMaxTracks : count;
    for (LONG n = 1; n <= m_trackCount; ++n) {
        RETURN_IF_FAILED(control->GetTrackDuration(n, &m_records[n].duration));
        RETURN_IF_FAILED(control->GetTrackSize(n, &m_records[n].size));
    }
    // CD-TEXT goes over what the information files gave; a disc without it keeps theirs.
    CdTextRead text;
    (void)ReadCdText(letter, m_textLanguage, m_trackCount, &m_records, &text);
    if (text.charsetsKnown) {
        m_charsets = text.charsets;
    }
    // Replaces what QueryDiscFormat said: an enhanced CD that also has CD-TEXT goes from 4 to 5.
    if (text.found) {
        m_major = kCdTextFormat;
    }
    if (!reset) {
        return S_OK;
    }
    // Clearing 0x20 makes an ASCII letter upper case: d, 0x64, becomes D, 0x44, and gives 3.
    m_drive = static_cast<SHORT>((letter & ~0x20) - L'A');
    fw::TraceIfFailed(control->SetRecMode(m_recMode), kTraceContext, L"the source's record mode");
    return control->OpenDrive(root.c_str());
}

// Drive -1 stands for the selected one: with m_drive at 3, -1 gives 3 and S_OK, while 26 gives
// E_INVALIDARG. The resolved number is written in both cases, so callers must look at the result
// first.
HRESULT CCdObject::ValidDrive(SHORT drive, SHORT* resolved) const
{
    *resolved = drive == -1 ? m_drive : drive;
    return *resolved >= 0 && *resolved <= 25 ? S_OK : E_INVALIDARG;
}

STDMETHODIMP CCdObject::SetCheckDriveNotifyWindow(LONG hWnd, LONG uMsg)
{
    // Window handles have only 32 significant bits, so a LONG can carry one; the step through
    // LONG_PTR widens it with its sign, as 64-bit Windows expects.
    HWND window = reinterpret_cast<HWND>(static_cast<LONG_PTR>(hWnd));
    if (!::IsWindow(window)) {
        return E_INVALIDARG;
    }
    m_clientWindow = window;
    m_clientMessage = static_cast<UINT>(uMsg);
    return S_OK;
}

STDMETHODIMP CCdObject::SetCheckDriveCallbackFunction(LONG* function, LONG* cookie)
{
    m_checkFunction = reinterpret_cast<CheckCallback>(function);
    m_checkCookie = cookie;
    // Needs a drive loaded by SelectDrive, since the sink is registered with the filter that it
    // loaded.
    if (!m_loaded || !m_source.Control()) {
        return E_FAIL;
    }
    return fw::ComGuard([&]() -> HRESULT {
        DropCheckSink();
        fw::ComPtr<CDriveCheckSink> sink;
        sink.Attach(new CDriveCheckSink(this));
        // Stored before SetNotify, because DropCheckSink undoes a failed registration through
        // m_checkSink.
        m_checkSink = sink;
        HRESULT hr = m_source.SetNotify(sink.Get());
        if (FAILED(hr)) {
            DropCheckSink();
        }
        return hr;
    });
}

STDMETHODIMP CCdObject::IsDriveChecked(SHORT drive, LONG* checked)
{
    SHORT resolved = 0;
    if (FAILED(ValidDrive(drive, &resolved))) {
        return E_INVALIDARG;
    }
    if (!m_source.Control()) {
        return E_FAIL;
    }
    // The control takes the letter alone as a text: D for drive 3, without colon or backslash.
    wchar_t letter[2] = {Letter(resolved), 0};
    return m_source.Control()->IsDriveChecked(letter, checked);
}

STDMETHODIMP CCdObject::StartCheckDrive(SHORT drive, LONG force)
{
    if (!m_source.Control()) {
        return E_FAIL;
    }
    // Clears the outcome of the last check, or GetCheckDriveProgress would go on returning its
    // error or hold the progress at its old value.
    m_lastStatus = 0;
    m_lastProgress = 0;
    SHORT resolved = 0;
    if (FAILED(ValidDrive(drive, &resolved))) {
        return E_INVALIDARG;
    }
    m_done = false;
    wchar_t letter[2] = {Letter(resolved), 0};
    HRESULT hr = m_source.Control()->StartCheckDrive(letter, force);
    if (!force) {
        fw::TraceIfFailed(LoadDrive(false), kTraceContext, L"reloading the drive");
    }
    PostClient(kCheckPreparing, 0);
    PostClient(kCheckBegun, 0);
    return hr;
}

STDMETHODIMP CCdObject::StopCheckDrive()
{
    return m_source.Control() ? m_source.Control()->StopCheckDrive() : E_FAIL;
}

STDMETHODIMP CCdObject::GetCheckDriveProgress(INT* progress)
{
    IZelCdSrcControl* control = m_source.Control();
    if (!control) {
        return E_FAIL;
    }
    // A negative status left by OnWindowMessage is itself handed back as the error, until the next
    // StartCheckDrive clears it.
    if (m_lastStatus < 0) {
        return m_lastStatus;
    }
    if (!progress) {
        return E_FAIL;
    }
    LONG raw = 0;
    USHORT status = 0;
    HRESULT hr = control->GetCheckDriveProgress(&raw, &status);
    if (FAILED(hr)) {
        return hr;
    }
    // Scales the filter's count by 5/3 and drops the fraction: 31 gives 51. A result below the
    // last one is raised to it, so 20, scaled to 33, still shows 51, while a scaled 0 starts over.
    // 66 gives 110 and is cut to 99, because 100 is kept for m_done.
    INT scaled = static_cast<INT>(raw * 1.6666666666666667);
    if (scaled == 0) {
        m_lastProgress = 0;
    }
    if (scaled < m_lastProgress) {
        scaled = m_lastProgress;
    }
    if (m_done) {
        scaled = 100;
    } else if (scaled > 99) {
        scaled = 99;
    }
    m_lastProgress = scaled;
    *progress = scaled;
    return S_OK;
}

STDMETHODIMP CCdObject::GetCheckDriveStatus(USHORT* status)
{
    if (!status) {
        return E_INVALIDARG;
    }
    if (!m_source.Control()) {
        return E_FAIL;
    }
    LONG progress = 0;
    return m_source.Control()->GetCheckDriveProgress(&progress, status);
}

STDMETHODIMP CCdObject::SetRecMode(ULONG mode)
{
    m_recMode = mode;
    if (mode > 1) {
        return E_INVALIDARG;
    }
    Settings().recMode = static_cast<LONG>(mode);
    return S_OK;
}

STDMETHODIMP CCdObject::GetRecMode(ULONG* mode)
{
    if (!mode) {
        return E_INVALIDARG;
    }
    *mode = m_recMode;
    return S_OK;
}

STDMETHODIMP CCdObject::SetRecQuality(ULONG quality)
{
    if (quality > 9) {
        return E_INVALIDARG;
    }
    // Module-wide: the value counts for all drive objects of this loaded copy.
    Settings().recQuality = static_cast<LONG>(quality);
    return S_OK;
}

STDMETHODIMP CCdObject::GetRecQuality(ULONG* quality)
{
    if (!quality) {
        return E_INVALIDARG;
    }
    *quality = static_cast<ULONG>(Settings().recQuality);
    return S_OK;
}

STDMETHODIMP CCdObject::GetDriveType(ULONG* type)
{
    if (!type) {
        return E_INVALIDARG;
    }
    *type = static_cast<ULONG>(m_driveType);
    return S_OK;
}

STDMETHODIMP CCdObject::GetSupportedMedia(ULONG* media)
{
    if (!media) {
        return E_INVALIDARG;
    }
    *media = static_cast<ULONG>(m_supported);
    return S_OK;
}

// The medium type is property 11139 and GetMediaTypeAt; this slot writes nothing.
STDMETHODIMP CCdObject::GetMediaType(ULONG*)
{
    return S_OK;
}

// Answers from the last load and skips outputs given as null, so a caller can ask for one value
// alone.
STDMETHODIMP CCdObject::GetMediaFormat(ULONG* major, ULONG* minor, ULONG* state)
{
    if (major) {
        *major = static_cast<ULONG>(m_major);
    }
    if (minor) {
        *minor = static_cast<ULONG>(m_minor);
    }
    if (state) {
        *state = static_cast<ULONG>(m_discState);
    }
    return S_OK;
}

STDMETHODIMP CCdObject::IsMediaInserted(LONG* inserted)
{
    if (!inserted) {
        return E_INVALIDARG;
    }
    *inserted = m_inserted;
    return S_OK;
}

STDMETHODIMP CCdObject::SetMinDiskFreeSpace(ULONG megabytes)
{
    Settings().minFreeSpace = static_cast<LONG>(megabytes);
    return S_OK;
}

STDMETHODIMP CCdObject::GetMinDiskFreeSpace(ULONG* megabytes)
{
    if (!megabytes) {
        return E_INVALIDARG;
    }
    *megabytes = static_cast<ULONG>(Settings().minFreeSpace);
    return S_OK;
}

STDMETHODIMP CCdObject::GetAvailableDstFileTypes(LONG* count, ULONG** types)
{
    if (!count || !types) {
        return E_INVALIDARG;
    }
    *count = 0;
    *types = nullptr;
    return OneValueArray(zelcd::kFileTypeWav, count, types);
}

STDMETHODIMP CCdObject::GetAvailableDstBitRates(ULONG type, LONG* count, LONG** rates)
{
    if (!count || !rates || type != zelcd::kFileTypeWav) {
        return E_INVALIDARG;
    }
    *count = 0;
    *rates = nullptr;
    return OneValueArray(kWavBitRate, count, reinterpret_cast<ULONG**>(rates));
}

// Opens the drive as an MCI CD audio device just to open its door. The element names the drive, D:
// for drive 3, and MCI_OPEN_TYPE_ID says that lpstrDeviceType carries a number and not a text. MCI
// failures aren't reported: the method returns S_OK either way.
STDMETHODIMP CCdObject::EjectDrive()
{
    if (m_drive < 0 || m_drive > 25) {
        return S_OK;
    }
    wchar_t element[3] = {Letter(m_drive), L':', 0};
    MCI_OPEN_PARMSW open = {};
    open.lpstrDeviceType = reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(MCI_DEVTYPE_CD_AUDIO));
    open.lpstrElementName = element;
    if (::mciSendCommandW(0, MCI_OPEN, MCI_OPEN_TYPE | MCI_OPEN_TYPE_ID | MCI_OPEN_ELEMENT | MCI_WAIT,
                          reinterpret_cast<DWORD_PTR>(&open)) != 0) {
        return S_OK;
    }
    // MCI_WAIT makes the door command finish before the close below, which must follow for the
    // opened device to be given back.
    MCI_SET_PARMS set = {};
    (void)::mciSendCommandW(open.wDeviceID, MCI_SET, MCI_SET_DOOR_OPEN | MCI_WAIT, reinterpret_cast<DWORD_PTR>(&set));
    MCI_GENERIC_PARMS close = {};
    (void)::mciSendCommandW(open.wDeviceID, MCI_CLOSE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&close));
    return S_OK;
}

STDMETHODIMP CCdObject::SetCdTextLanguage(LONG language)
{
    m_textLanguage = language;
    return S_OK;
}

STDMETHODIMP CCdObject::GetCdTextLanguage(LONG* language)
{
    if (!language) {
        return E_INVALIDARG;
    }
    *language = m_textLanguage;
    return S_OK;
}

STDMETHODIMP CCdObject::GetDriveTypeAt(SHORT drive, ULONG* type, ULONG* media)
{
    if (!type || !media) {
        return E_INVALIDARG;
    }
    LONG t = 0;
    LONG m = 0;
    QueryDriveType(Letter(drive), &t, &m);
    *type = static_cast<ULONG>(t);
    *media = static_cast<ULONG>(m);
    return S_OK;
}

STDMETHODIMP CCdObject::IsMediaInsertedAt(SHORT drive, LONG* inserted)
{
    if (!inserted) {
        return E_INVALIDARG;
    }
    *inserted = IsRootPresent(drive);
    return S_OK;
}

STDMETHODIMP CCdObject::GetMediaTypeAt(SHORT drive, ULONG* type)
{
    if (!type) {
        return E_INVALIDARG;
    }
    *type = static_cast<ULONG>(QueryMediumType(Letter(drive)));
    return S_OK;
}

// Asks about the given drive now and leaves the object's own format members alone. Looking for
// CD-TEXT strings is left to GetMediaInfoAt.
STDMETHODIMP CCdObject::GetMediaFormatAt(SHORT drive, ULONG* major, ULONG* minor, ULONG* state)
{
    LONG a = 0;
    LONG b = 0;
    LONG c = 0;
    QueryDiscFormat(Letter(drive), &a, &b, &c);
    if (major) {
        *major = static_cast<ULONG>(a);
    }
    if (minor) {
        *minor = static_cast<ULONG>(b);
    }
    if (state) {
        *state = static_cast<ULONG>(c);
    }
    return S_OK;
}

STDMETHODIMP CCdObject::GetMediaInfoAt(SHORT drive, ULONG* major, ULONG* minor, ULONG* state, BSTR* title, BSTR* artist)
{
    if (!title || !artist) {
        return E_INVALIDARG;
    }
    *title = nullptr;
    *artist = nullptr;
    // A local copy, since major may be null and the choice below needs the format.
    ULONG format = 0;
    RETURN_IF_FAILED(GetMediaFormatAt(drive, &format, minor, state));
    if (major) {
        *major = format;
    }
    return fw::ComGuard([&]() -> HRESULT {
        // A table of its own, so asking about another drive leaves the loaded tracks in m_records
        // unchanged.
        CdRecordTable table;
        HRESULT result = S_OK;
        if (format == kEnhancedCd) {
            if (FAILED(ReadEnhancedCdInfo(Letter(drive), &table))) {
                table.Clear();
            }
        } else {
            CdTextRead text;
            result = ReadCdText(Letter(drive), m_textLanguage, -1, &table, &text);
            if (text.found && major) {
                *major = kCdTextFormat;
            }
        }
        const CdRecord& disc = table[0];
        // An empty title counts as missing, and the album name takes its place. The strings are
        // new BSTRs that the caller frees.
        const wchar_t* name = disc.title && *disc.title ? disc.title : disc.album;
        if (name) {
            *title = ::SysAllocString(name);
        }
        if (disc.artist) {
            *artist = ::SysAllocString(disc.artist);
        }
        return result;
    });
}

STDMETHODIMP CCdObject::Notify(LONG, LONG, LONG lParam)
{
    CheckCall call;
    if (TakeCheckNotify(lParam, this, &call)) {
        call.Run();
    }
    return S_OK;
}

// Decides whether a notification ends the check. 3, negative values and those above 16 are passed
// over with false; 15 gives the client 0, and the rest of 0 to 16 gives -1. The call is only
// prepared here, so that the sink can run it after leaving its lock.
bool CCdObject::TakeCheckNotify(LONG lParam, IKavCsCdNotify* sink, CheckCall* call)
{
    if (lParam == 3 || lParam > 16 || lParam < 0) {
        return false;
    }
    // The registration goes before the client hears: a callback that starts the next check registers anew.
    m_source.ClearNotify(sink);
    *call = CheckCall{m_checkFunction, m_checkCookie, lParam == 15 ? 0 : -1};
    return true;
}

void CCdObject::PostClient(WPARAM code, LPARAM status) const
{
    // With no window set, nothing is posted. PostMessageW returns without waiting, so a slow
    // client doesn't hold up the caller.
    if (m_clientWindow) {
        fw::TraceIfFalse(::PostMessageW(m_clientWindow, m_clientMessage, code, status), kTraceContext,
                         L"a drive-check notification");
    }
}

// Turns messages at the hidden window into client notifications and check state. True means the
// message is one of those known here; trackEnd and streamEnd are accepted with no action, and
// driveCheckNotify is handed on with both parameters unchanged.
bool CCdObject::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    const CdMessages& messages = Messages();
    const LONG status = static_cast<LONG>(lParam);
    if (msg == messages.driveCheckNotify) {
        // 15 is the good end, as in TakeCheckNotify, so it isn't kept; a negative value is, and
        // GetCheckDriveProgress then returns it.
        if (status != 15) {
            m_lastStatus = status;
        }
        PostClient(wParam, lParam);
        return true;
    }
    if (msg == messages.internalError) {
        // Status 3 is success here. The client hears it once per check, as m_done stops a second
        // post, and the disc is read again. m_done is set last, so progress goes to 100 only after
        // the reload was tried.
        if (status == 3) {
            if (!m_done) {
                PostClient(kCheckSucceeded, 3);
            }
            fw::TraceIfFailed(LoadDrive(false), kTraceContext, L"reloading the checked drive");
            m_done = true;
        } else {
            // Kept before the client is told, so that a client which then asks for the progress
            // gets the error if the status is negative.
            m_lastStatus = status;
            (void)StopCheckDrive();
            PostClient(kCheckFailed, lParam);
        }
        return true;
    }
    if (msg == messages.ejected) {
        (void)StopCheckDrive();
        PostClient(kCheckFailed, lParam);
        return true;
    }
    return msg == messages.trackEnd || msg == messages.streamEnd;
}

} // namespace cdplugin
