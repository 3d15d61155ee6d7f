// The stand-in's descriptors, device lists and file objects, reached through the manager's slots by index
// as the plug-ins and the music module call them.
#include "tests/support/TestSupport.h"

#include "framework/Handles.h"
#include "base/ComponentLoader.h"
#include "contracts/kavcs/KavCs.h"

#include <gtest/gtest.h>

#include <strmif.h>

#include <string>

namespace {

// Calls slot `slot` of the interface pointer `object` as a __stdcall method taking `args`.
template <typename... A> HRESULT CallSlot(void* object, int slot, A... args)
{
    using Method = HRESULT(STDMETHODCALLTYPE*)(void*, A...);
    // A COM interface pointer points to the address of its method table. Slots 0 to 2 belong to
    // IUnknown, so an interface's own methods start at 3.
    void** vtable = *static_cast<void***>(object);
    // The method type is built from the arguments as passed, and nothing checks it against the
    // real method. Callers therefore cast constants to LONG and must give the exact number and
    // types of parameters.
    return reinterpret_cast<Method>(vtable[slot])(object, args...);
}

// A missing or non-string value becomes a marker text, so that a comparison fails with a readable
// message instead of reading a null pointer.
std::wstring Text(const VARIANT& v)
{
    return v.vt == VT_BSTR && v.bstrVal ? std::wstring(v.bstrVal) : L"<not a string>";
}

// Fixture with an opened manager for each test. The manager is declared last and so is released
// before COM is left.
class KavCsMediaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CreateInstanceFromModuleFolder(nullptr, L"KavCs.dll", CLSID_KavCsManager, nullptr,
                                                       CLSCTX_INPROC_SERVER, IID_IKavCsManager, m_manager.PutVoid()));
        // These are the same four arguments that the other fixtures pass to OpenManager by name.
        ASSERT_EQ(S_OK, CallSlot(m_manager.Get(), 3, LONG(0), LONG(4), LONG(0), LONG(0)));
    }

    // Slot 14, CreateMedia.
    template <typename T> fw::ComPtr<T> Create(LONG kind, const IID& iid)
    {
        fw::ComPtr<T> media;
        // The id chosen must fit T, because the pointer comes back untyped and is stored as a T.
        EXPECT_EQ(S_OK, CallSlot(m_manager.Get(), 14, kind, &iid, media.PutVoid()));
        return media;
    }

    fw::ScopedCoInit m_com;
    ts::TempDir m_dir;
    fw::ComPtr<IKavCsManager> m_manager;
};

// Puts a string property through slot 5, which takes the VARIANT by value.
HRESULT PutText(IKavCsMedia* media, LONG id, const wchar_t* text)
{
    // The string is freed on return, so later reads succeed only because the descriptor made its
    // own copy.
    fw::ScopedBstr value(text);
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = value.Get();
    return CallSlot(media, 5, id, v);
}

// Follows one descriptor through clone, full listing, clearing and copying. The two different
// paths, a.wav and b.wav, show at each step whose value is being read.
TEST_F(KavCsMediaTest, DescriptorsCloneIndependentlyAndHandOutOwnedCopies)
{
    fw::ComPtr<IKavCsMedia> media = Create<IKavCsMedia>(kavcs::kDescriptorPlain, IID_IKavCsMedia);
    ASSERT_TRUE(media);
    ASSERT_EQ(S_OK, PutText(media.Get(), kavcs::kPropPath, L"C:\\a.wav"));
    VARIANT kind;
    kind.vt = VT_I4;
    kind.lVal = kavcs::kKindFile;
    ASSERT_EQ(S_OK, CallSlot(media.Get(), 5, LONG(kavcs::kPropMediaKind), kind));

    fw::ComPtr<IKavCsMedia> clone;
    ASSERT_EQ(S_OK, CallSlot(media.Get(), 6, &IID_IKavCsMedia, clone.PutVoid()));
    // Changes the clone only; the original must still answer a.wav below, which a shared property
    // store would not.
    ASSERT_EQ(S_OK, PutText(clone.Get(), kavcs::kPropPath, L"C:\\b.wav"));
    fw::ScopedVariant value;
    ASSERT_EQ(S_OK, CallSlot(media.Get(), 3, LONG(kavcs::kPropPath), value.Put()));
    EXPECT_EQ(L"C:\\a.wav", Text(value.Get()));
    ASSERT_EQ(S_OK, CallSlot(clone.Get(), 3, LONG(kavcs::kPropPath), value.Put()));
    EXPECT_EQ(L"C:\\b.wav", Text(value.Get()));

    // The caller owns both arrays and every value: freeing them leaves the descriptor whole.
    LONG count = 0;
    LONG* ids = nullptr;
    VARIANT* values = nullptr;
    // Slot 4 returns two parallel arrays: the value at an index belongs to the identifier at the
    // same index.
    ASSERT_EQ(S_OK, CallSlot(media.Get(), 4, &count, &ids, &values));
    ASSERT_EQ(2, count);
    // The path was put before the kind, and the list is expected in that order.
    EXPECT_EQ(kavcs::kPropPath, ids[0]);
    EXPECT_EQ(L"C:\\a.wav", Text(values[0]));
    EXPECT_EQ(kavcs::kPropMediaKind, ids[1]);
    EXPECT_EQ(VT_I4, values[1].vt);
    // Each value is cleared before its array is freed, since CoTaskMemFree would not release the
    // string inside a VARIANT.
    for (LONG i = 0; i < count; ++i) {
        ::VariantClear(&values[i]);
    }
    ::CoTaskMemFree(ids);
    ::CoTaskMemFree(values);
    ASSERT_EQ(S_OK, CallSlot(media.Get(), 3, LONG(kavcs::kPropPath), value.Put()));
    EXPECT_EQ(L"C:\\a.wav", Text(value.Get()));

    // An identifier never put fails and leaves the VARIANT cleared.
    VARIANT unknown;
    // The VARIANT starts filled, so that VT_EMPTY afterwards can only have come from the failing
    // call.
    unknown.vt = VT_I4;
    unknown.lVal = 7;
    EXPECT_EQ(KAVCS_E_UNSUPPORTED, CallSlot(media.Get(), 3, LONG(kavcs::kPropTitle), &unknown));
    EXPECT_EQ(VT_EMPTY, unknown.vt);

    ASSERT_EQ(S_OK, CallSlot(media.Get(), 7)); // ClearProperties
    EXPECT_EQ(KAVCS_E_UNSUPPORTED, CallSlot(media.Get(), 3, LONG(kavcs::kPropPath), value.Put()));
    // The clone still holds b.wav, so reading that path back proves a copy and not the return of
    // the cleared value.
    ASSERT_EQ(S_OK, CallSlot(media.Get(), 8, &IID_IKavCsMedia, clone.Get())); // CopyFrom
    ASSERT_EQ(S_OK, CallSlot(media.Get(), 3, LONG(kavcs::kPropPath), value.Put()));
    EXPECT_EQ(L"C:\\b.wav", Text(value.Get()));
}

// Covers the list's size, its bounds and the ownership of its items. With two items the valid
// indexes are 0 and 1.
TEST_F(KavCsMediaTest, MediaListSlotsHoldItemsAndHandOutCopies)
{
    fw::ComPtr<IKavCsMediaList> list = Create<IKavCsMediaList>(kavcs::kDescriptorList, IID_IKavCsMediaList);
    ASSERT_TRUE(list);
    ASSERT_EQ(S_OK, CallSlot(list.Get(), 3, LONG(2)));
    LONG count = 0;
    ASSERT_EQ(S_OK, CallSlot(list.Get(), 4, &count));
    EXPECT_EQ(2, count);
    fw::ScopedBstr name(L"drive D");
    VARIANT v;
    v.vt = VT_BSTR;
    v.bstrVal = name.Get();
    ASSERT_EQ(S_OK, CallSlot(list.Get(), 13, LONG(1), LONG(kavcs::kPropTitle), v));
    // Index 2 is the first one past the end and is refused, not used to grow the list.
    EXPECT_EQ(E_INVALIDARG, CallSlot(list.Get(), 13, LONG(2), LONG(kavcs::kPropTitle), v));
    fw::ScopedVariant value;
    ASSERT_EQ(S_OK, CallSlot(list.Get(), 11, LONG(1), LONG(kavcs::kPropTitle), value.Put()));
    EXPECT_EQ(L"drive D", Text(value.Get()));
    // Item 0 exists but was never given a title, so the answer is the missing-property code and
    // not the bad-index code seen above.
    EXPECT_EQ(KAVCS_E_UNSUPPORTED, CallSlot(list.Get(), 11, LONG(0), LONG(kavcs::kPropTitle), value.Put()));

    fw::ComPtr<IKavCsMedia> item;
    ASSERT_EQ(S_OK, CallSlot(list.Get(), 14, LONG(1), &IID_IKavCsMedia, item.PutVoid()));
    // Changes the item that was handed out; the list must still say "drive D" afterwards, so the
    // item is a copy.
    ASSERT_EQ(S_OK, PutText(item.Get(), kavcs::kPropTitle, L"changed"));
    ASSERT_EQ(S_OK, CallSlot(list.Get(), 11, LONG(1), LONG(kavcs::kPropTitle), value.Put()));
    EXPECT_EQ(L"drive D", Text(value.Get()));
    EXPECT_EQ(E_INVALIDARG, CallSlot(list.Get(), 14, LONG(2), &IID_IKavCsMedia, item.PutVoid()));

    // Slot 9 empties the list, as the count of 0 below shows.
    ASSERT_EQ(S_OK, CallSlot(list.Get(), 9));
    ASSERT_EQ(S_OK, CallSlot(list.Get(), 4, &count));
    EXPECT_EQ(0, count);
}

// The same slot serves two requests, told apart by the interface asked for: a device list in the
// first half, a file object in the second.
TEST_F(KavCsMediaTest, SlotTwelveAnswersADeviceListOrAnObject)
{
    fw::ComPtr<IKavCsMedia> noDevices = Create<IKavCsMedia>(kavcs::kDescriptorPlain, IID_IKavCsMedia);
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = kavcs::kKindSoundDevice;
    ASSERT_EQ(S_OK, noDevices->PutProperty(kavcs::kPropMediaKind, v));
    fw::ComPtr<IKavCsMediaList> devices;
    ASSERT_EQ(S_OK, CallSlot(m_manager.Get(), 12, &IID_IKavCsMedia, noDevices.Get(), &IID_IKavCsMediaList,
                             devices.PutVoid()));
    // Starting at -1 shows that the 0 was written by the call.
    LONG count = -1;
    ASSERT_EQ(S_OK, devices->GetItemCount(&count));
    // An empty result is still a success with a real list, so callers can count it without a
    // special case.
    EXPECT_EQ(0, count); // no device class of that kind

    std::wstring track = m_dir / L"song.wav";
    // Four bytes are no playable sound, yet the object opens: reading a file's properties does not
    // need a format that plays.
    ASSERT_TRUE(ts::WriteFileBytes(track, "RIFF"));
    fw::ComPtr<IKavCsMedia> file = Create<IKavCsMedia>(kavcs::kDescriptorPlain, IID_IKavCsMedia);
    v.lVal = kavcs::kKindFile;
    ASSERT_EQ(S_OK, file->PutProperty(kavcs::kPropMediaKind, v));
    ASSERT_EQ(S_OK, PutText(file.Get(), kavcs::kPropPath, track.c_str()));
    fw::ComPtr<IKavCsObject> object;
    ASSERT_EQ(S_OK, CallSlot(m_manager.Get(), 12, &IID_IKavCsMedia, file.Get(), &IID_IKavCsObject, object.PutVoid()));
    ASSERT_EQ(S_OK, object->OpenObject(1));
    fw::ComPtr<IKavCsItem> item;
    ASSERT_EQ(S_OK, object.As(IID_IKavCsItem, item));
    fw::ScopedVariant picture;
    // No picture stands beside the track yet.
    EXPECT_EQ(KAVCS_E_UNSUPPORTED, item->GetProperty(kavcs::kPropOutsidePicture, picture.Put()));

    // The picture beside the track, written whole into a longer file that the caller made.
    ASSERT_TRUE(ts::WriteFileBytes(m_dir / L"song.jpg", "JPEGDATA"));
    // The object was opened before the picture was written, so the folder is looked at when the
    // property is asked for and not at the open.
    ASSERT_EQ(S_OK, item->GetProperty(kavcs::kPropOutsidePicture, picture.Put()));
    ASSERT_EQ(VT_UNKNOWN, picture.Get().vt);
    fw::ComPtr<IKavCsBinaryProperty> binary;
    ASSERT_EQ(S_OK, picture.Get().punkVal->QueryInterface(IID_IKavCsBinaryProperty, binary.PutVoid()));
    std::wstring out = m_dir / L"out.tmp";
    // This text has 27 bytes and the picture 8. If the file were not cut to length, 19 old bytes
    // would follow the picture.
    ASSERT_TRUE(ts::WriteFileBytes(out, "an older and longer content"));
    fw::ScopedBstr outName(out.c_str());
    ASSERT_EQ(S_OK, binary->WriteToFile(outName.Get()));
    EXPECT_EQ("JPEGDATA", ts::ReadFileOr(out));
    // The picture beside the track is not offered as this other picture property.
    EXPECT_EQ(KAVCS_E_UNSUPPORTED, item->GetProperty(kavcs::kPropPicture, picture.Put()));
}

// Reaches the object, converter, renderer and callback calls through their slot numbers. The
// renderer variable is set after the fixture opened the manager, so it has to take effect on an
// open manager.
TEST_F(KavCsMediaTest, ManagerSlotsEightNineElevenAndThirteenByIndex)
{
    ::SetEnvironmentVariableW(L"KAVCS_STANDIN_RENDERER", L"null");
    std::wstring track = m_dir / L"slots.wav";
    ASSERT_TRUE(ts::WriteFileBytes(track, "RIFF"));
    fw::ComPtr<IKavCsMedia> file = Create<IKavCsMedia>(kavcs::kDescriptorPlain, IID_IKavCsMedia);
    // This descriptor gets a path but no media kind, and slots 8 and 9 must still accept it.
    ASSERT_EQ(S_OK, PutText(file.Get(), kavcs::kPropPath, track.c_str()));
    fw::ComPtr<IKavCsMedia> sound = Create<IKavCsMedia>(kavcs::kDescriptorPlain, IID_IKavCsMedia);
    VARIANT v;
    v.vt = VT_I4;
    v.lVal = kavcs::kKindSoundDevice;
    ASSERT_EQ(S_OK, sound->PutProperty(kavcs::kPropMediaKind, v));

    fw::ComPtr<IKavCsObject> object;
    EXPECT_EQ(S_OK, CallSlot(m_manager.Get(), 8, &IID_IKavCsMedia, file.Get(), &IID_IKavCsObject, object.PutVoid()));
    fw::ComPtr<IKavCsConverter> converter;
    EXPECT_EQ(S_OK, CallSlot(m_manager.Get(), 9, &IID_IKavCsMedia, file.Get(), &IID_IKavCsMedia, sound.Get(),
                             &IID_IKavCsConverter, converter.PutVoid()));
    fw::ComPtr<IBaseFilter> renderer;
    ASSERT_EQ(S_OK, CallSlot(m_manager.Get(), 11, &IID_IKavCsMedia, sound.Get(), &IID_IBaseFilter, renderer.PutVoid()));
    CLSID clsid = GUID_NULL;
    ASSERT_EQ(S_OK, renderer->GetClassID(&clsid));
    // The Null Renderer, {C1F400A4-3F08-11D3-9F0B-006008039E37}.
    EXPECT_EQ(0xC1F400A4ul, clsid.Data1);
    // A bare nullptr would make the template deduce the type nullptr_t, so the cast gives the
    // parameter its real pointer type.
    EXPECT_EQ(S_OK, CallSlot(m_manager.Get(), 13, &IID_IKavCsDeviceCallback, static_cast<IUnknown*>(nullptr)));
    ::SetEnvironmentVariableW(L"KAVCS_STANDIN_RENDERER", nullptr);
}

} // namespace
