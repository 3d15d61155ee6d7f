/*
 * Presents the CD drives to the framework: it lists them, creates drive objects and converters for
 * them, and reports discs and drives that come and go. A device change takes two steps:
 * OnDeviceChange copies the notice and posts it to a hidden window, and OnWindowMessage takes the
 * copy back and has it turned into callback events. OpenClass fills m_fileTypes, which decides
 * what GetConverter agrees to rip and what GetAvailableDstFileTypes lists. The writer facade is
 * created on first need and shared by the later calls.
 */
#include "CdClass.h"

#include "CdConverters.h"
#include "CdIds.h"
#include "CdObject.h"

#include "NorvaneCDWriterXk.h"
#include "base/FlashCall.h"
#include "contracts/zelcdsrc/ZelCdSrc.h"
#include "framework/Result.h"
#include "framework/Trace.h"
#include "plugins/kit/MediaProperties.h"

#include <shellapi.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <vector>

namespace cdplugin {

const fw::QiEntry CCdClass::kQiTable[] = {FW_QI_ENTRY(CCdClass, IKavCsClass, IID_IKavCsClass),
                                          FW_QI_ENTRY(CCdClass, IKavCsDeviceClass, IID_IKavCsDeviceClass),
                                          FW_QI_ENTRY(CCdClass, IKavCsCdFormats, kIidCdFormats), FW_QI_END};

namespace {

constexpr const wchar_t* kTraceContext = L"cd class";

// A device-change header on its way from the caller's thread to the class's window.
struct DeviceChangeRecord {
    // The whole structure, dbch_size bytes long, since the fields behind the common header depend
    // on the device type.
    std::vector<BYTE> bytes;
};
using Posted = CPostedRecords<DeviceChangeRecord>;

// For the interfaces this class does not offer. The caller's pointer is set to null as COM expects
// of a failed call, and a null ppv is tolerated.
HRESULT Refuse(void** ppv, HRESULT hr)
{
    if (ppv) {
        *ppv = nullptr;
    }
    return hr;
}

// Compares the parsed identifiers, not the text, so the case of the hex digits does not matter.
// Null and text that cannot be parsed count as different.
bool SameClsid(const wchar_t* text)
{
    CLSID clsid = {};
    return text && SUCCEEDED(::CLSIDFromString(const_cast<LPOLESTR>(text), &clsid)) &&
           ::IsEqualCLSID(clsid, kClsidClass);
}

// Bit 0 stands for drive A, so a mask of 0x18 gives 3, drive D. The answer is -1 if none of the 26
// letter bits is set.
int LowestDrive(DWORD mask)
{
    for (int n = 0; n < 26; ++n) {
        if (mask & (1u << n)) {
            return n;
        }
    }
    return -1;
}

} // namespace

// The class string, a space and the drive letter. GetObject takes this form apart again at the
// first space, so the two must change together.
std::wstring DeviceName(int drive)
{
    return std::wstring(kClassString) + L" " + static_cast<wchar_t>(L'A' + drive);
}

HRESULT CCdClass::Create(REFIID iid, void** out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    return fw::ComGuard([&]() -> HRESULT {
        fw::ComPtr<CCdClass> object;
        object.Attach(new CCdClass());
        // Runs before any interface is handed out, so a caller never sees an object without its
        // window.
        RETURN_IF_FAILED(object->Initialise());
        return object->QueryInterface(iid, out);
    });
}

HRESULT CCdClass::Initialise()
{
    m_window = std::make_unique<fw::CHiddenWindow>();
    // Without the window no device change could be delivered, so this failure is final, while a
    // missing source filter is only traced. The handler captures a bare this, which is why the
    // destructor has to destroy the window before anything else.
    RETURN_HR_IF(E_FAIL,
                 FAILED(m_window->Create([this](UINT msg, WPARAM w, LPARAM l) { return OnWindowMessage(msg, w, l); })));
    fw::TraceIfFailed(m_source.Acquire(), kTraceContext, L"the CD source filter");
    return S_OK;
}

CCdClass::~CCdClass()
{
    // The window goes first, so that nothing takes a record that is freed here.
    m_window.reset();
    Posted::FreeAll();
    m_source.Release();
    m_deviceCallback = nullptr;
    m_writerFacade.Reset();
}

// Called at the start of each operation that may need the facade. A failed attempt leaves the
// pointer empty, so the next call tries again.
void CCdClass::EnsureWriterFacade()
{
    if (m_writerFacade) {
        return;
    }
    // Without the writer components the plug-in goes on with the system's view of the drives.
    HRESULT hr = CreateBeside(kWriterFacadeFile, CLSID_CDWriterXk, IID_ICDWriterXk, m_writerFacade.PutVoid());
    if (FAILED(hr)) {
        fw::TraceHr(kTraceContext, L"the CD writer facade (the drives go without it)", hr);
        m_writerFacade.Reset();
        return;
    }
    // From here on a failure is only traced and the facade stays in use.
    fw::TraceIfFailed(m_writerFacade->SetDriveInfoUpdateMode(PW_cache_OnDeviceChange), kTraceContext,
                      L"the facade's drive-information mode");
    DWORD drives = 0;
    fw::TraceIfFailed(m_writerFacade->GetCDRomDriveCount(&drives), kTraceContext, L"the facade's drive count");
}

STDMETHODIMP CCdClass::OpenClass(LONG)
{
    return fw::ComGuard([&]() -> HRESULT {
        // WAV is listed whether or not the encoder is there. If the encoder is missing or gives no
        // types, the class still opens with this single entry.
        m_fileTypes.push_back({kWavMajor, kWavMinor, L".wav"});
        fw::ComPtr<IZelEncoder> encoder;
        if (FAILED(CreateBeside(zelcd::kEncoderFile, zelcd::kClsidEncoder, zelcd::kIidEncoder, encoder.PutVoid()))) {
            return S_OK;
        }
        LONG count = 0;
        ULONG* types = nullptr;
        BSTR* names = nullptr;
        if (FAILED(encoder->GetFileTypes(&count, &types, &names))) {
            return S_OK;
        }
        for (LONG i = 0; i < count; ++i) {
            if (types) {
                // The major type is in the upper 16 bits and the minor in the lower: 0x00020001
                // becomes 2 and 1. GetAvailableDstFileTypes packs them the same way.
                m_fileTypes.push_back({static_cast<LONG>(types[i] >> 16), static_cast<LONG>(types[i] & 0xFFFF),
                                       names && names[i] ? names[i] : L""});
            }
            // The names belong to this caller, so each is freed once copied, even when there is no
            // types array to go with them.
            if (names) {
                ::SysFreeString(names[i]);
            }
        }
        ::CoTaskMemFree(types);
        ::CoTaskMemFree(names);
        return S_OK;
    });
}

STDMETHODIMP CCdClass::CloseClass()
{
    // OpenClass appends to this list, so emptying it lets a reopened class start afresh.
    m_fileTypes.clear();
    return S_OK;
}

STDMETHODIMP CCdClass::GetProperty(LONG id, VARIANT* value)
{
    if (FAILED(kavcs::ClearAnswer(value))) {
        return E_INVALIDARG;
    }
    if (id == kavcs::kPropOwnerClass) {
        return kavcs::AnswerString(value, kClassString);
    }
    return kavcs::ClassProperty(id, value, kavcs::kKindCd, E_FAIL);
}

// The drive comes from the drive property if the descriptor is of the CD kind, and otherwise from
// a device name in the form that DeviceName builds. If neither yields a number from 0 to 25, the
// object is still created, with no drive selected.
STDMETHODIMP CCdClass::GetObject(const GUID*, IKavCsMedia* source, const GUID* riidObject, void** ppv)
{
    if (!ppv || !riidObject) {
        return E_INVALIDARG;
    }
    *ppv = nullptr;
    if (!source) {
        return E_INVALIDARG;
    }
    return fw::ComGuard([&]() -> HRESULT {
        EnsureWriterFacade();
        LONG kind = 0;
        LONG drive = -1;
        if (kavcs::ReadLong(source, kavcs::kPropMediaKind, &kind) && kind == kavcs::kKindCd) {
            LONG value = 0;
            // Only the low 16 bits count and they are signed, so 0xFFFF means -1, no drive, just
            // like a missing property.
            drive = kavcs::ReadLong(source, kavcs::kPropDrive, &value) ? static_cast<SHORT>(value & 0xFFFF) : -1;
        } else {
            fw::ScopedBstr name;
            if (!kavcs::ReadString(source, kavcs::kPropDeviceName, name.Put())) {
                return E_FAIL;
            }
            std::wstring text(name.Get());
            size_t space = text.find(L' ');
            // Without a space the whole text is compared. A bare class identifier therefore passes
            // here and is refused below as an invalid argument, whereas another class's name gives
            // E_FAIL.
            if (!SameClsid(text.substr(0, space).c_str())) {
                return E_FAIL;
            }
            if (space == std::wstring::npos || space + 1 >= text.size()) {
                return E_INVALIDARG;
            }
            // Either case is accepted: both d and D give 3. Other characters fall outside 0 to 25
            // and select nothing.
            drive = static_cast<LONG>(::towupper(text[space + 1])) - L'A';
        }
        fw::ComPtr<IKavCsObject> object;
        RETURN_IF_FAILED(CCdObject::Create(IID_IKavCsObject, object.PutVoid()));
        RETURN_IF_FAILED(object->SetObjectSource(&IID_IKavCsMedia, source));
        fw::ComPtr<IUnknown> answer;
        // Held locally until the drive is selected, so that a failure there leaves the caller's
        // pointer null and releases the object.
        RETURN_IF_FAILED(object->QueryInterface(*riidObject, answer.PutVoid()));
        if (drive >= 0 && drive <= 25) {
            fw::ComPtr<IKavCsCdObject> cd;
            RETURN_IF_FAILED(object.As(IID_IKavCsCdObject, cd));
            RETURN_IF_FAILED(cd->SelectDrive(static_cast<SHORT>(drive)));
        }
        *ppv = answer.Detach();
        return S_OK;
    });
}

// Chooses the converter by the destination: a sound device gets a player, a file gets the ripper,
// and anything else is refused. The source must be a CD in each case.
STDMETHODIMP CCdClass::GetConverter(const GUID*, IKavCsMedia* source, const GUID*, IKavCsMedia* destination,
                                    const GUID* riidConverter, void** ppv)
{
    if (!ppv || !riidConverter) {
        return E_INVALIDARG;
    }
    *ppv = nullptr;
    if (!source || !destination) {
        return E_INVALIDARG;
    }
    return fw::ComGuard([&]() -> HRESULT {
        LONG kind = 0;
        if (!kavcs::ReadLong(source, kavcs::kPropMediaKind, &kind) || kind != kavcs::kKindCd) {
            return E_FAIL;
        }
        fw::ScopedBstr owner;
        // A source without an owner is accepted; only one that names a different class is turned
        // away.
        if (kavcs::ReadString(source, kavcs::kPropOwnerClass, owner.Put()) && !SameClsid(owner.Get())) {
            return KAVCS_E_UNSUPPORTED;
        }
        LONG destinationKind = 0;
        kavcs::ReadLong(destination, kavcs::kPropMediaKind, &destinationKind);
        fw::ComPtr<IKavCsConverter> converter;
        if (destinationKind == kavcs::kKindSoundDevice) {
            EnsureWriterFacade();
            LONG mci = 0;
            // The MCI player has to be asked for with exactly 1. A missing property or another
            // value leads to the DirectShow player.
            if (kavcs::ReadLong(source, kavcs::kPropUseMciPlayer, &mci) && mci == 1) {
                RETURN_IF_FAILED(CreateMciPlayer(IID_IKavCsConverter, converter.PutVoid()));
            } else {
                RETURN_IF_FAILED(CreateDirectShowPlayer(IID_IKavCsConverter, converter.PutVoid()));
            }
        } else if (destinationKind == kavcs::kKindFile) {
            LONG major = 0;
            LONG minor = 0;
            // A property that cannot be read leaves its 0 in place and is compared like that. The
            // pair must match an entry that OpenClass added, so before OpenClass no file
            // destination is accepted.
            kavcs::ReadLong(destination, kavcs::kPropFileType, &major);
            kavcs::ReadLong(destination, kavcs::kPropCodec, &minor);
            bool listed = false;
            for (const FileType& type : m_fileTypes) {
                listed = listed || (type.major == major && type.minor == minor);
            }
            if (!listed) {
                return KAVCS_E_UNSUPPORTED;
            }
            EnsureWriterFacade();
            RETURN_IF_FAILED(CreateRipper(IID_IKavCsConverter, converter.PutVoid()));
        } else {
            return E_FAIL;
        }
        // Both ends are set before the converter is handed out; if either is refused, the caller
        // gets the error and a null pointer.
        RETURN_IF_FAILED(converter->SetConverterSource(&IID_IKavCsMedia, source));
        RETURN_IF_FAILED(converter->SetConverterDestination(&IID_IKavCsMedia, destination));
        return converter->QueryInterface(*riidConverter, ppv);
    });
}

STDMETHODIMP CCdClass::GetReader(const GUID*, IKavCsMedia*, const GUID*, void** ppv)
{
    return Refuse(ppv, E_FAIL);
}

STDMETHODIMP CCdClass::GetWriter(const GUID*, IKavCsMedia*, const GUID*, void** ppv)
{
    return Refuse(ppv, E_FAIL);
}

STDMETHODIMP CCdClass::EnumDevices(const GUID*, IKavCsMedia* filter, const GUID* riid, void** ppv)
{
    if (!ppv || !riid) {
        return E_INVALIDARG;
    }
    *ppv = nullptr;
    return fw::ComGuard([&]() -> HRESULT {
        LONG kind = 0;
        // A filter for another kind of device is no error: the answer is S_OK with a null pointer,
        // so callers have to test the pointer too.
        if (!kavcs::ReadLong(filter, kavcs::kPropMediaKind, &kind) || kind != kavcs::kKindCd) {
            return S_OK;
        }
        EnsureWriterFacade();
        ULONG drives = 0;
        {
            // A temporary object used only to ask for the drive mask, in which bit n is the drive
            // with letter A + n. The block ends its life before the list is built.
            fw::ComPtr<IKavCsCdObject> probe;
            RETURN_IF_FAILED(CCdObject::Create(IID_IKavCsCdObject, probe.PutVoid()));
            RETURN_IF_FAILED(probe->GetDrives(&drives));
        }
        std::vector<int> found;
        for (int n = 0; n < 26; ++n) {
            if (drives & (1u << n)) {
                found.push_back(n);
            }
        }
        fw::ComPtr<IKavCsMediaList> list;
        RETURN_IF_FAILED(CreateBeside(kFrameworkFile, CLSID_KavCsDeviceMedia, IID_IKavCsMediaList, list.PutVoid()));
        // The list gets its size first, because the items below are filled in by index. Positions
        // follow the drive letters: drives D and F become items 0 and 1.
        RETURN_IF_FAILED(list->SetItemCount(static_cast<LONG>(found.size())));
        for (size_t i = 0; i < found.size(); ++i) {
            const LONG index = static_cast<LONG>(i);
            const int d = found[i];
            RETURN_IF_FAILED(kavcs::PutItemLong(list.Get(), index, kavcs::kPropCategory, 1));
            RETURN_IF_FAILED(kavcs::PutItemLong(list.Get(), index, kavcs::kPropMediaKind, kavcs::kKindCd));
            VARIANT text;
            ::VariantInit(&text);
            fw::ScopedBstr name(DeviceName(d).c_str());
            // The variant only borrows the string, which name goes on owning. It must not be
            // cleared here, or the string would be freed twice; the title below borrows in the
            // same way.
            text.vt = VT_BSTR;
            text.bstrVal = name.Get();
            RETURN_IF_FAILED(list->PutItemProperty(index, kavcs::kPropDeviceName, text));
            RETURN_IF_FAILED(kavcs::PutItemLong(list.Get(), index, kavcs::kPropDrive, d));
            // Zeroed, so that the title is an empty string if the shell has no display name to
            // give.
            SHFILEINFOW info = {};
            const std::wstring root = DriveRoot(d);
            ::SHGetFileInfoW(root.c_str(), 0, &info, sizeof(info), SHGFI_DISPLAYNAME);
            fw::ScopedBstr display(info.szDisplayName);
            text.bstrVal = display.Get();
            RETURN_IF_FAILED(list->PutItemProperty(index, kavcs::kPropTitle, text));
        }
        return list->QueryInterface(*riid, ppv);
    });
}

STDMETHODIMP CCdClass::SetDeviceCallback(const GUID*, IUnknown* unknown)
{
    return kavcs::KeepUnheld(unknown, IID_IKavCsDeviceCallback, &m_deviceCallback);
}

STDMETHODIMP CCdClass::OnDeviceChange(ULONG message, ULONG wParam, void* lParam)
{
    if (message != WM_DEVICECHANGE || !lParam) {
        return S_OK;
    }
    const auto* header = static_cast<const DEV_BROADCAST_HDR*>(lParam);
    const DWORD size = header->dbch_size;
    // The size is the caller's own figure and sets how much is copied: at least the common header,
    // at most 4096 bytes. Anything else is dropped with S_OK.
    if (size < sizeof(DEV_BROADCAST_HDR) || size > 4096) {
        return S_OK;
    }
    // The posted message is handled after this call has returned, when the caller's structure may
    // be gone, so the record carries its own copy.
    auto record = std::make_unique<DeviceChangeRecord>();
    const auto* bytes = static_cast<const BYTE*>(lParam);
    record->bytes.assign(bytes, bytes + size);
    if (m_window) {
        // The record is handed over with the post. From then on either OnWindowMessage takes it
        // back or the destructor frees it.
        Posted::Post(m_window->GetSafeHwnd(), Messages().classDeviceChange, wParam, std::move(record));
    }
    return S_OK;
}

bool CCdClass::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg != Messages().classDeviceChange) {
        return false;
    }
    // Any process can post this message: only a record this class posted and has not seen back is read.
    std::unique_ptr<DeviceChangeRecord> record = Posted::Take(lParam);
    if (!record) {
        fw::Trace(kTraceContext, L"a device change message that this process did not post was ignored");
        return true;
    }
    // An exception must not escape through the window procedure into the system code that called
    // it.
    try {
        HandleDeviceChange(wParam, reinterpret_cast<const DEV_BROADCAST_HDR*>(record->bytes.data()));
    } catch (...) {
        fw::Trace(kTraceContext, L"a device change failed");
    }
    return true;
}

// Refreshes the facade first, for every kind of device, so that its drive information is renewed
// before a callback can ask about the drive. Only volume notices go on to become events.
void CCdClass::HandleDeviceChange(WPARAM event, const DEV_BROADCAST_HDR* header)
{
    EnsureWriterFacade();
    if (m_writerFacade) {
        fw::TraceIfFailed(m_writerFacade->OnDeviceChange(0, FALSE, TRUE), kTraceContext,
                          L"the facade's drive information after a device change");
    }
    // OnDeviceChange checked the size against the common header only, and the volume structure
    // read below is longer.
    if (!header || header->dbch_devicetype != DBT_DEVTYP_VOLUME || header->dbch_size < sizeof(DEV_BROADCAST_VOLUME)) {
        return;
    }
    const auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header);
    // One notice yields events for one drive: a mask of 0x30 covers E and F and reports E.
    const int drive = LowestDrive(volume->dbcv_unitmask);
    if (drive < 0) {
        return;
    }
    // With this flag the disc in a drive has changed; without it the drive itself has come or
    // gone.
    const bool media = (volume->dbcv_flags & DBTF_MEDIA) != 0;
    if (event == DBT_DEVICEARRIVAL) {
        if (media) {
            SendDeviceEvent(drive, kavcs::kDiscInserted);
        } else {
            const std::wstring root = DriveRoot(drive);
            // A new volume may be any sort of drive, so only a CD root is announced. If its root
            // can already be read there is a disc inside, and a second event follows because no
            // separate notice may come for it.
            if (IsCdRoot(root.c_str())) {
                SendDeviceEvent(drive, kavcs::kDeviceAdded);
                if (::GetFileAttributesW(root.c_str()) != INVALID_FILE_ATTRIBUTES) {
                    SendDeviceEvent(drive, kavcs::kDiscInserted);
                }
            }
        }
    } else if (event == DBT_DEVICEREMOVECOMPLETE) {
        SendDeviceEvent(drive, media ? kavcs::kDiscRemoved : kavcs::kDeviceRemoved);
    } else {
        return;
    }
    // Another attempt in case the one at the top failed; it does nothing when the facade exists.
    EnsureWriterFacade();
}

// Describes the drive with the same properties as an item of EnumDevices, except for the title, so
// the receiver can pass the descriptor on to GetObject. An event whose descriptor cannot be
// completed is dropped without a report.
void CCdClass::SendDeviceEvent(int drive, LONG event)
{
    if (!m_deviceCallback) {
        return;
    }
    fw::ComPtr<IKavCsMedia> descriptor;
    if (FAILED(CreateBeside(kFrameworkFile, CLSID_KavCsMedia, IID_IKavCsMedia, descriptor.PutVoid()))) {
        return;
    }
    if (FAILED(kavcs::PutLong(descriptor.Get(), kavcs::kPropCategory, 1)) ||
        FAILED(kavcs::PutLong(descriptor.Get(), kavcs::kPropMediaKind, kavcs::kKindCd)) ||
        FAILED(kavcs::PutString(descriptor.Get(), kavcs::kPropDeviceName, DeviceName(drive).c_str())) ||
        FAILED(kavcs::PutLong(descriptor.Get(), kavcs::kPropDrive, drive))) {
        return;
    }
    VARIANT data;
    ::VariantInit(&data);
    data.vt = VT_I4;
    data.lVal = 0;
    (void)m_deviceCallback->OnDeviceEvent(&IID_IKavCsMedia, descriptor.Get(), event, data);
}

// Gives two parallel arrays, with names[i] belonging to types[i]. The caller owns them and has to
// free each name as well as both arrays.
STDMETHODIMP CCdClass::GetAvailableDstFileTypes(LONG* count, ULONG** types, BSTR** names)
{
    if (!count || !types || !names) {
        return E_INVALIDARG;
    }
    *count = 0;
    *types = nullptr;
    *names = nullptr;
    const size_t n = m_fileTypes.size();
    // The extra byte keeps the requested size above 0 for an empty list, so a null result can only
    // mean that memory ran out.
    auto* typeArray = static_cast<ULONG*>(::CoTaskMemAlloc(n * sizeof(ULONG) + 1));
    auto* nameArray = static_cast<BSTR*>(::CoTaskMemAlloc(n * sizeof(BSTR) + 1));
    if (!typeArray || !nameArray) {
        ::CoTaskMemFree(typeArray);
        ::CoTaskMemFree(nameArray);
        return E_OUTOFMEMORY;
    }
    for (size_t i = 0; i < n; ++i) {
        // The reverse of the split in OpenClass: major 2 and minor 1 become 0x00020001. The mask
        // keeps the minor type from spilling into the upper half.
        typeArray[i] = (static_cast<ULONG>(m_fileTypes[i].major) << 16) | (m_fileTypes[i].minor & 0xFFFF);
        nameArray[i] = ::SysAllocString(m_fileTypes[i].name.c_str());
    }
    *count = static_cast<LONG>(n);
    *types = typeArray;
    *names = nameArray;
    return S_OK;
}

STDMETHODIMP CCdClass::GetAvailableDstBitRates(ULONG type, LONG* count, LONG** rates)
{
    // WAV is the only type with a rate here. Other types are refused even when
    // GetAvailableDstFileTypes lists them.
    if (!count || !rates || type != zelcd::kFileTypeWav) {
        return E_INVALIDARG;
    }
    *count = 0;
    *rates = nullptr;
    // An array of one element, which the caller frees with CoTaskMemFree.
    auto* array = static_cast<LONG*>(::CoTaskMemAlloc(sizeof(LONG)));
    if (!array) {
        return E_OUTOFMEMORY;
    }
    array[0] = kWavBitRate;
    *count = 1;
    *rates = array;
    return S_OK;
}

} // namespace cdplugin
