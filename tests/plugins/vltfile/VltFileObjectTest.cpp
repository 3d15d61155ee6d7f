// The protected-audio file object through IKavCsObject and IKavCsItem, on files the stand-in handlers
// serve: open modes and the read-only refusal, handler refusals, the derived properties, the whole
// property list, writes, and pictures both ways.
#include "VltTestSupport.h"

#include "contracts/vaultune/Vaultune.h"
#include "framework/Handles.h"

#include <cstring>

namespace {

using namespace vlttest;

// A framework picture for the handler: 107 the image code, 500 its path, the bytes.
class FrameworkPicture final : public IKavCsBinaryProperty {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (::IsEqualIID(iid, IID_IUnknown) || ::IsEqualIID(iid, IID_IKavCsBinaryProperty)) {
            *out = static_cast<IKavCsBinaryProperty*>(this);
            // No AddRef, since the counts are fixed: the object lives on the test's stack and must
            // outlast its users.
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override
    {
        ::VariantInit(value);
        // The code goes out as a number; the plug-in has to turn it into MIME text for the
        // handler.
        if (id == 107) {
            value->vt = VT_I4;
            value->lVal = code;
            return S_OK;
        }
        if (id == 500) {
            value->vt = VT_BSTR;
            // A fresh string for each call, because the receiver of a VARIANT owns and frees its
            // BSTR.
            value->bstrVal = ::SysAllocString(L"C:\\cover.png");
            return S_OK;
        }
        return KAVCS_E_UNSUPPORTED;
    }
    STDMETHODIMP PutProperty(LONG, VARIANT) override { return S_OK; }
    STDMETHODIMP GetData(LONG* size, BYTE** data) override
    {
        *data = static_cast<BYTE*>(::CoTaskMemAlloc(3));
        // Three bytes without a terminator, in CoTaskMemAlloc memory that the receiver frees with
        // CoTaskMemFree.
        std::memcpy(*data, "PNG", 3);
        *size = 3;
        return S_OK;
    }
    STDMETHODIMP PutData(LONG, BYTE*) override { return E_NOTIMPL; }
    STDMETHODIMP WriteToFile(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP ReadFromFile(BSTR) override { return E_NOTIMPL; }
    // Expected to reach the file as "image/png".
    LONG code = 0x204;
};

// Fixture with one class object per test. Object makes a file object without opening it, and
// Opened goes on to open it and returns its item interface.
class VltFileObjectTest : public ::testing::Test {
protected:
    // Runs after the members are constructed, so the settings file is in place when the class
    // reads it. A failed ASSERT here keeps the test body from running.
    void SetUp() override { ASSERT_EQ(S_OK, CreateClass(m_class)); }

    HRESULT Object(const std::wstring& path, fw::ComPtr<IKavCsObject>& object)
    {
        fw::ComPtr<IKavCsMedia> source = Descriptor(kavcs::kKindFile, path);
        return m_class->GetObject(&IID_IKavCsMedia, source.Get(), &IID_IKavCsObject, object.PutVoid());
    }
    fw::ComPtr<IKavCsItem> Opened(const std::wstring& path, LONG mode = 1)
    {
        fw::ComPtr<IKavCsObject> object;
        EXPECT_EQ(S_OK, Object(path, object));
        fw::ComPtr<IKavCsItem> item;
        // EXPECT lets the function go on after a failure, so the pointer is tested; the caller
        // then gets an empty item and stops at its own ASSERT_TRUE.
        if (object) {
            EXPECT_EQ(S_OK, object->OpenObject(mode));
            // The item is another interface of the same COM object, so the session stays alive
            // after the local object pointer is released.
            object.As(IID_IKavCsItem, item);
        }
        return item;
    }

    // Members are destroyed in reverse order: the class object is released first and COM is shut
    // down last.
    fw::ScopedCoInit m_com{COINIT_APARTMENTTHREADED};
    SettingsFile m_settings;
    Scratch m_scratch;
    fw::ComPtr<IKavCsClass> m_class;
};

TEST_F(VltFileObjectTest, OpenModesTheReadOnlyRefusalAndHandlerRefusals)
{
    // The two classes learn about read-only files in different ways: a ".vlt" through this handler
    // attribute, a ".vla" through the file system's flag, set below.
    vs::FileContent readOnly;
    readOnly.attributes = {Attr(vaultune::kAttrReadOnly, vs::Value::I4(1))};
    const std::wstring locked = WriteFile(m_scratch / L"locked.vlt", readOnly);
    const std::wstring writable = WriteFile(m_scratch / L"open.vlt");
    const std::wstring vla = WriteFile(m_scratch / L"flagged.vla");
    ASSERT_TRUE(::SetFileAttributesW(vla.c_str(), FILE_ATTRIBUTE_READONLY));
    vs::FileContent refused;
    refused.tagStatus = 0xA005;
    const std::wstring refusedFile = WriteFile(m_scratch / L"refused.vlt", refused);
    vs::FileContent plain;
    plain.isProtected = false;
    const std::wstring plainFile = WriteFile(m_scratch / L"plain.vlt", plain);
    struct Case {
        const char* name;
        std::wstring path;
        LONG mode;
        HRESULT hr;
    };
    // The read-only files are refused in mode 2 alone, and modes outside 1 and 2 are invalid
    // arguments. A refusing handler and an unprotected file end in the same code.
    const Case cases[] = {
        {"mode 0", writable, 0, E_INVALIDARG},
        {"mode 3", writable, 3, E_INVALIDARG},
        {"read-only handler flag, read-write", locked, 2, E_FAIL},
        {"read-only handler flag, read-only", locked, 1, S_OK},
        {"writable, read-write", writable, 2, S_OK},
        {"read-only file of the other class, read-write", vla, 2, E_FAIL},
        {"read-only file of the other class, read-only", vla, 1, S_OK},
        {"the handler refuses with 0xA005", refusedFile, 1, static_cast<HRESULT>(0x80041400)},
        {"a file that is not protected", plainFile, 1, static_cast<HRESULT>(0x80041400)},
        {"a missing file", m_scratch / L"missing.vlt", 1, KAVCS_E_READ_REFUSED},
    };
    for (const Case& c : cases) {
        fw::ComPtr<IKavCsObject> object;
        // Succeeds even for the missing file: making the object needs just a path with a handler
        // class, and the file's absence shows at OpenObject.
        ASSERT_EQ(S_OK, Object(c.path, object)) << c.name;
        // Leaves only the entries that OpenObject causes.
        m_scratch.ClearLog();
        EXPECT_EQ(c.hr, object->OpenObject(c.mode)) << c.name;
        // The object's handler opened the file in that mode exactly on success.
        EXPECT_EQ(SUCCEEDED(c.hr),
                  m_scratch.Logged(L"open\t" + c.path + L"\t" + std::to_wstring(c.mode) + L"\t0x00000000"))
            << c.name;
        // Closing is allowed after a failed open as well.
        EXPECT_EQ(S_OK, object->CloseObject()) << c.name;
    }
    ::SetFileAttributesW(vla.c_str(), FILE_ATTRIBUTE_NORMAL);
    // No object for a path without a handler class, nor for a source without a path.
    fw::ComPtr<IKavCsObject> none;
    // ".mp3" has no entry in the map, so no handler class is found.
    EXPECT_EQ(E_FAIL, Object(m_scratch / L"a.mp3", none));
    EXPECT_TRUE(FAILED(Object(L"", none)));
}

TEST_F(VltFileObjectTest, TheChannelVariantFollowsTheCodec)
{
    struct Case {
        LONG codec;
        LONG detailId;
        LONG detail;
        HRESULT hr;
        LONG value;
    };
    // Codec 16 is decided by the bit rate: 66000 gives 4 and 132000 gives 2. Codec 1 takes the
    // channel count as it is, and codec 18 gives 2 even with a bit rate of 0. For codecs 0 and 5
    // there is no variant, whatever the bit rate says.
    const Case cases[] = {
        {16, vaultune::kAttrBitRate, 66000, S_OK, 4},
        {16, vaultune::kAttrBitRate, 132000, S_OK, 2},
        {1, vaultune::kAttrChannels, 1, S_OK, 1},
        {1, vaultune::kAttrChannels, 2, S_OK, 2},
        {18, vaultune::kAttrBitRate, 0, S_OK, 2},
        {0, vaultune::kAttrBitRate, 66000, KAVCS_E_UNTRANSLATABLE, 0},
        {5, vaultune::kAttrBitRate, 66000, KAVCS_E_UNTRANSLATABLE, 0},
    };
    for (const Case& c : cases) {
        vs::FileContent content;
        content.attributes = {Attr(vaultune::kAttrCodec, vs::Value::I4(c.codec)),
                              Attr(c.detailId, vs::Value::I4(c.detail))};
        // Each round overwrites the same file, which works because the item of the round before
        // was released at the end of its loop body.
        fw::ComPtr<IKavCsItem> item = Opened(WriteFile(m_scratch / L"codec.vlt", content));
        ASSERT_TRUE(item);
        VARIANT value;
        EXPECT_EQ(c.hr, item->GetProperty(kavcs::kPropChannelVariant, &value)) << c.codec << " " << c.detail;
        if (SUCCEEDED(c.hr)) {
            EXPECT_EQ(VT_I4, value.vt);
            EXPECT_EQ(c.value, value.lVal) << c.codec << " " << c.detail;
        }
    }
}

TEST_F(VltFileObjectTest, PropertiesAreTranslatedAndInformationFillsIn)
{
    vs::FileContent content;
    content.attributes = {Attr(vaultune::kAttrTitle, vs::Value::Text(L"Night")),
                          Attr(vaultune::kAttrDuration, vs::Value::I4(-1)),
                          Attr(vaultune::kAttrFileFormat, vs::Value::I4(1)),
                          Attr(vaultune::kAttrCodec, vs::Value::I4(16)), Attr(vaultune::kAttrInfoB, vs::Value::I4(77))};
    // The file has no attribute for infoA, so 1234 comes through as property 11134. For infoB it
    // has both, and the attribute's 77 wins over the block's 5678.
    content.infoA = 1234;
    content.infoB = 5678;
    fw::ComPtr<IKavCsItem> item = Opened(WriteFile(m_scratch / L"props.vlt", content));
    ASSERT_TRUE(item);
    struct Case {
        LONG id;
        HRESULT hr;
        VARTYPE vt;
        LONGLONG number;
    };
    // The duration is stored in 32 bits and returned in 64 with its sign: -1 stays -1 and doesn't
    // become 4294967295. File format 1 becomes 257 and codec 16 becomes 270, so no common offset
    // would do. A known property that the file lacks succeeds with VT_EMPTY, while an unknown id
    // is an error.
    const Case cases[] = {
        {kavcs::kPropDuration, S_OK, VT_I8, -1},
        {kavcs::kPropFileType, S_OK, VT_I4, 257},
        {kavcs::kPropCodec, S_OK, VT_I4, 270},
        {11134, S_OK, VT_I4, 1234}, // from the information block
        {145, S_OK, VT_I4, 77},     // from the attribute
        {kavcs::kPropArtist, S_OK, VT_EMPTY, 0},
        {kavcs::kPropMediaKind, S_OK, VT_I4, 2},
        {9999, KAVCS_E_UNTRANSLATABLE, VT_EMPTY, 0},
    };
    for (const Case& c : cases) {
        fw::ScopedVariant value;
        EXPECT_EQ(c.hr, item->GetProperty(c.id, value.Put())) << c.id;
        EXPECT_EQ(c.vt, value.Get().vt) << c.id;
        // The type decides which union member is read; for VT_EMPTY there is no number to compare.
        if (c.vt == VT_I8) {
            EXPECT_EQ(c.number, value.Get().llVal) << c.id;
        } else if (c.vt == VT_I4) {
            EXPECT_EQ(c.number, value.Get().lVal) << c.id;
        }
    }
    fw::ScopedVariant title;
    ASSERT_EQ(S_OK, item->GetProperty(kavcs::kPropTitle, title.Put()));
    ASSERT_EQ(VT_BSTR, title.Get().vt);
    EXPECT_STREQ(L"Night", title.Get().bstrVal);
}

TEST_F(VltFileObjectTest, AllPropertiesLeaveOutOwnValuesTheFileHasAndStopAtABound)
{
    vs::FileContent content;
    // Codec 18 also fixes the derived channel variant at 2, expected below as the fourth value.
    content.attributes = {Attr(vaultune::kAttrCodec, vs::Value::I4(18)), Attr(vaultune::kAttrInfoA, vs::Value::I4(9)),
                          Attr(vaultune::kAttrTitle, vs::Value::Text(L"Dawn")),
                          Attr(4999, vs::Value::I4(1))}; // no row: left out
    content.infoB = 42;
    fw::ComPtr<IKavCsItem> item = Opened(WriteFile(m_scratch / L"all.vlt", content));
    ASSERT_TRUE(item);
    LONG count = 0;
    LONG* ids = nullptr;
    VARIANT* values = nullptr;
    ASSERT_EQ(S_OK, item->GetAllProperties(&count, &ids, &values));
    // Copied so that the order can be compared as a whole; the arrays themselves are still needed
    // for the values.
    std::vector<LONG> got(ids, ids + count);
    // The attributes first, in the file's order, then the own values but 11134, which the file has.
    EXPECT_EQ((std::vector<LONG>{108, 11134, -3, 115, 11110, 11112, 145}), got);
    // An ASSERT, because the fixed indexes below would run past a shorter array.
    ASSERT_EQ(7, count);
    EXPECT_EQ(9, values[1].lVal);
    EXPECT_EQ(2, values[3].lVal);
    EXPECT_EQ(42, values[6].lVal);
    // The caller owns the contents as well as the arrays: each VARIANT is cleared first, then both
    // blocks are freed.
    for (LONG i = 0; i < count; ++i) {
        ::VariantClear(&values[i]);
    }
    ::CoTaskMemFree(ids);
    ::CoTaskMemFree(values);
    EXPECT_EQ(E_POINTER, item->GetAllProperties(&count, nullptr, &values));

    // A handler that trusts a damaged file reports a count no file has (2^30 and more would wrap the arrays'
    // sizes in 32 bits): the properties that are there still come back, and nothing is written past the arrays.
    vs::FileContent claims;
    claims.attributes = {Attr(vaultune::kAttrTitle, vs::Value::Text(L"Dawn"))};
    // 2^30 entries of a 4-byte LONG are 2^32 bytes, which is 0 in 32 bits, and 16 bytes for each
    // VARIANT wrap to 0 as well.
    claims.claimedCount = 0x40000000;
    item = Opened(WriteFile(m_scratch / L"claims.vlt", claims));
    ASSERT_TRUE(item);
    ASSERT_EQ(S_OK, item->GetAllProperties(&count, &ids, &values));
    // The title is followed by the own values. 115 is missing in contrast to the file above, since
    // there is no codec to derive it from, and 11134 now appears because the file has no attribute
    // for it.
    EXPECT_EQ((std::vector<LONG>{-3, 11110, 11112, 145, 11134}), std::vector<LONG>(ids, ids + count));
    for (LONG i = 0; i < count; ++i) {
        ::VariantClear(&values[i]);
    }
    ::CoTaskMemFree(ids);
    ::CoTaskMemFree(values);
}

// A read-write open of a file of the class whose handler has no read-only flag probes it by writing its title
// back: the one path that writes to the user's file without being asked to. The file stays as it was, with or
// without a title, byte for byte.
TEST_F(VltFileObjectTest, TheWriteProbeLeavesAWritableFileAsItWas)
{
    vs::FileContent titled;
    // The title has two values on purpose: a probe that read and wrote back only the first would
    // lose "Aube".
    titled.attributes = {Attr(vaultune::kAttrCodec, vs::Value::I4(18)),
                         {vaultune::kAttrTitle, {vs::Value::Text(L"Dawn"), vs::Value::Text(L"Aube")}},
                         Attr(vaultune::kAttrInfoA, vs::Value::I4(9))};
    // Here the probe has no title to write back and must not leave a new one behind, which would
    // make three attributes of the two.
    vs::FileContent untitled;
    untitled.attributes = {Attr(vaultune::kAttrCodec, vs::Value::I4(18)), Attr(vaultune::kAttrInfoA, vs::Value::I4(9))};
    for (const vs::FileContent* content : {&titled, &untitled}) {
        SCOPED_TRACE(content == &titled ? "with a title" : "without a title");
        const std::wstring path = WriteFile(m_scratch / L"probe.vla", *content);
        // Taken before the object exists, so that any change made by opening or closing shows.
        const std::string before = ts::ReadFileOr(path);
        fw::ComPtr<IKavCsObject> object;
        ASSERT_EQ(S_OK, Object(path, object));
        m_scratch.ClearLog();
        ASSERT_EQ(S_OK, object->OpenObject(2));
        EXPECT_EQ(S_OK, object->CloseObject());
        // Without this check the test would also pass if the file had never been opened for
        // writing.
        EXPECT_TRUE(m_scratch.Logged(L"open\t" + path + L"\t2\t0x00000000")) << "the probe ran";
        // Compared with == inside EXPECT_TRUE, so that a failure doesn't print both files' binary
        // content.
        EXPECT_TRUE(before == ts::ReadFileOr(path));
        vs::FileContent after;
        // The byte comparison covers this too, but the parsed one tells which attribute was
        // changed.
        ASSERT_TRUE(vs::ReadProtectedFile(path, &after));
        // An ASSERT, since the loop uses one index for both lists.
        ASSERT_EQ(content->attributes.size(), after.attributes.size());
        for (size_t i = 0; i < after.attributes.size(); ++i) {
            EXPECT_EQ(content->attributes[i].id, after.attributes[i].id);
            EXPECT_EQ(content->attributes[i].values.size(), after.attributes[i].values.size());
        }
    }
}

TEST_F(VltFileObjectTest, WritesReachTheFileAndReadOnlyPropertiesAreRefused)
{
    const std::wstring path = WriteFile(m_scratch / L"write.vlt");
    fw::ComPtr<IKavCsObject> object;
    ASSERT_EQ(S_OK, Object(path, object));
    ASSERT_EQ(S_OK, object->OpenObject(2));
    fw::ComPtr<IKavCsItem> item;
    ASSERT_EQ(S_OK, object.As(IID_IKavCsItem, item));
    VARIANT number;
    ::VariantInit(&number);
    number.vt = VT_I4;
    number.lVal = 3;
    // These two are derived by the plug-in, so they are refused even in a read-write session and
    // with a value of the right type.
    EXPECT_EQ(KAVCS_E_READ_ONLY, item->PutProperty(kavcs::kPropMediaKind, number));
    EXPECT_EQ(KAVCS_E_READ_ONLY, item->PutProperty(kavcs::kPropChannelVariant, number));
    EXPECT_EQ(KAVCS_E_UNTRANSLATABLE, item->PutProperty(9999, number));
    EXPECT_EQ(E_INVALIDARG, item->PutProperty(kavcs::kPropSize, number)); // VT_I4 where VT_I8 belongs
    // Owns the string that title merely points to. It has to live until the last write of this
    // test, and title must not be cleared.
    fw::ScopedBstr text(L"Morning");
    VARIANT title;
    ::VariantInit(&title);
    title.vt = VT_BSTR;
    title.bstrVal = text.Get();
    EXPECT_EQ(S_OK, item->PutProperty(kavcs::kPropTitle, title));
    VARIANT size;
    ::VariantInit(&size);
    size.vt = VT_I8;
    // Above 4294967295 and so too large for a 32-bit value; it is refused, not cut off. The 4096
    // that follows fits.
    size.llVal = 5000000000LL;
    EXPECT_EQ(E_INVALIDARG, item->PutProperty(kavcs::kPropSize, size));
    size.llVal = 4096;
    EXPECT_EQ(S_OK, item->PutProperty(kavcs::kPropSize, size));
    // Values as they reach the handler: codes translated, same-type rows copied whatever the type.
    struct Case {
        LONG id;
        VARIANT value;
        HRESULT hr;
        LONG handlerId;
        LONG stored;
    };
    auto i4 = [](LONG v) {
        VARIANT value;
        ::VariantInit(&value);
        value.vt = VT_I4;
        value.lVal = v;
        return value;
    };
    // The translation of the reading side in reverse: 257 is stored as 1 and 270 as 16, while the
    // channel count passes unchanged. Text for a code property is an invalid argument. The copy of
    // title shares its string and doesn't own it.
    const Case cases[] = {
        {kavcs::kPropFileType, i4(257), S_OK, vaultune::kAttrFileFormat, 1},
        {kavcs::kPropCodec, i4(270), S_OK, vaultune::kAttrCodec, 16},
        {kavcs::kPropChannels, i4(2), S_OK, vaultune::kAttrChannels, 2},
        {kavcs::kPropFileType, title, E_INVALIDARG, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.hr, item->PutProperty(c.id, c.value)) << c.id;
    }
    // The session is closed before the file is read, so that what is compared is its final state.
    EXPECT_EQ(S_OK, object->CloseObject());
    vs::FileContent written;
    ASSERT_TRUE(vs::ReadProtectedFile(path, &written));
    for (const Case& c : cases) {
        // The refused case has no handler attribute to look up.
        if (SUCCEEDED(c.hr)) {
            vs::Attribute* stored = vs::FindAttribute(written, c.handlerId);
            ASSERT_NE(nullptr, stored) << c.id;
            EXPECT_EQ(c.stored, stored->values.at(0).number) << c.id;
        }
    }
    vs::Attribute* stored = vs::FindAttribute(written, vaultune::kAttrTitle);
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ(L"Morning", stored->values.at(0).text);
    stored = vs::FindAttribute(written, vaultune::kAttrSize);
    ASSERT_NE(nullptr, stored);
    EXPECT_EQ(4096, stored->values.at(0).number);
    // A read-only session refuses the write with the framework's code.
    fw::ComPtr<IKavCsItem> reader = Opened(path, 1);
    ASSERT_TRUE(reader);
    EXPECT_EQ(KAVCS_E_READ_ONLY, reader->PutProperty(kavcs::kPropTitle, title));
}

TEST_F(VltFileObjectTest, PicturesCarryTheirImageCodeBothWays)
{
    vs::Picture gif{L"image/gif", L"C:\\cover.gif", {'G', 'I', 'F'}};
    // The upper case is deliberate: MIME text is matched exactly, so this one gets code 1 below
    // and not the 0x204 that belongs to "image/png".
    vs::Picture upper{L"image/PNG", L"", {1}};
    vs::FileContent content;
    content.attributes = {Attr(vaultune::kAttrPicture, vs::Value::Image(gif)), Attr(4640, vs::Value::Image(upper))};
    const std::wstring path = WriteFile(m_scratch / L"pictures.vlt", content);
    fw::ComPtr<IKavCsObject> object;
    ASSERT_EQ(S_OK, Object(path, object));
    ASSERT_EQ(S_OK, object->OpenObject(2));
    fw::ComPtr<IKavCsItem> item;
    ASSERT_EQ(S_OK, object.As(IID_IKavCsItem, item));
    struct Case {
        LONG id;
        LONG code;
    };
    for (const Case& c : {Case{kavcs::kPropPicture, 0x201}, Case{kavcs::kPropPicture2, 1}}) {
        fw::ScopedVariant value;
        ASSERT_EQ(S_OK, item->GetProperty(c.id, value.Put()));
        ASSERT_EQ(VT_UNKNOWN, value.Get().vt);
        fw::ComPtr<IKavCsBinaryProperty> picture;
        // The picture takes a reference of its own, apart from the one held by the variant.
        ASSERT_EQ(S_OK, value.Get().punkVal->QueryInterface(IID_IKavCsBinaryProperty, picture.PutVoid()));
        fw::ScopedVariant mime;
        ASSERT_EQ(S_OK, picture->GetProperty(107, mime.Put()));
        EXPECT_EQ(VT_I4, mime.Get().vt);
        EXPECT_EQ(c.code, mime.Get().lVal) << c.id;
        // A picture offers fewer ids than the item: 108 is valid there but an invalid argument
        // here.
        EXPECT_EQ(E_INVALIDARG, picture->GetProperty(108, mime.Put()));
    }
    fw::ScopedVariant value;
    // Fetched again, since the pictures of the loop were released with each round.
    ASSERT_EQ(S_OK, item->GetProperty(kavcs::kPropPicture, value.Put()));
    fw::ComPtr<IKavCsBinaryProperty> picture;
    ASSERT_EQ(S_OK, value.Get().punkVal->QueryInterface(IID_IKavCsBinaryProperty, picture.PutVoid()));
    LONG size = 0;
    BYTE* data = nullptr;
    ASSERT_EQ(S_OK, picture->GetData(&size, &data));
    EXPECT_EQ(3, size);
    EXPECT_EQ(0, std::memcmp(data, "GIF", 3));
    ::CoTaskMemFree(data);
    VARIANT code;
    ::VariantInit(&code);
    code.vt = VT_I4;
    code.lVal = 0x202; // no such image type
    // A code without a MIME text can't be passed on to the handler, so the write is refused.
    EXPECT_EQ(E_INVALIDARG, picture->PutProperty(107, code));

    // A framework picture goes to the handler as MIME text.
    FrameworkPicture png;
    VARIANT out;
    ::VariantInit(&out);
    out.vt = VT_UNKNOWN;
    // Borrowed without AddRef, which is why out is never cleared; png lives to the end of the
    // test.
    out.punkVal = &png;
    // Property 11185 is stored as the handler's attribute 4643, looked up below.
    EXPECT_EQ(S_OK, item->PutProperty(11185, out));
    EXPECT_EQ(S_OK, object->CloseObject());
    vs::FileContent written;
    ASSERT_TRUE(vs::ReadProtectedFile(path, &written));
    vs::Attribute* stored = vs::FindAttribute(written, 4643);
    ASSERT_NE(nullptr, stored);
    // The number 0x204 has become text, and the path and the three bytes arrive unchanged.
    EXPECT_EQ(L"image/png", stored->values.at(0).picture.mime);
    EXPECT_EQ(L"C:\\cover.png", stored->values.at(0).picture.path);
    EXPECT_EQ((std::vector<std::uint8_t>{'P', 'N', 'G'}), stored->values.at(0).picture.data);

    // A binary property from the class factory has no picture inside.
    fw::ComPtr<IKavCsBinaryProperty> empty;
    // Made by the class factory directly and not by a file object, so nothing has given it a
    // picture; both calls fail instead of returning empty data.
    ASSERT_EQ(S_OK, CreateInstanceFromModuleFolder(nullptr, kPluginFile, vltfile::kClsidVltFileBinaryProperty, nullptr,
                                                   CLSCTX_INPROC_SERVER, IID_IKavCsBinaryProperty, empty.PutVoid()));
    EXPECT_EQ(E_FAIL, empty->GetProperty(107, value.Put()));
    EXPECT_EQ(E_FAIL, empty->GetData(&size, &data));
}

TEST_F(VltFileObjectTest, ParentAndDescriptor)
{
    const std::wstring path = WriteFile(m_scratch / L"item.vlt");
    fw::ComPtr<IKavCsObject> object;
    // The object is never opened in this test: the parent and the descriptor depend on the path
    // and the manager alone.
    ASSERT_EQ(S_OK, Object(path, object));
    fw::ComPtr<IKavCsItem> item;
    ASSERT_EQ(S_OK, object.As(IID_IKavCsItem, item));
    // Any non-null address will do; it shows that the failing call sets the output to null.
    void* parent = &item;
    EXPECT_EQ(E_FAIL, item->GetParentItem(&IID_IKavCsItem, &parent));
    EXPECT_EQ(nullptr, parent);
    fw::ComPtr<IKavCsMedia> descriptor;
    // Fails because the object has no manager yet; the same call succeeds further down once one is
    // set.
    EXPECT_EQ(E_FAIL, item->CreateItemDescriptor(&IID_IKavCsMedia, descriptor.PutVoid()));
    fw::ComPtr<IKavCsManager> manager;
    ASSERT_EQ(S_OK, CreateInstanceFromModuleFolder(nullptr, L"KavCs.dll", CLSID_KavCsManager, nullptr,
                                                   CLSCTX_INPROC_SERVER, IID_IKavCsManager, manager.PutVoid()));
    // A manager is accepted only under its own interface id. This refused call leaves the object
    // able to take the right one next.
    EXPECT_EQ(E_FAIL, object->SetObjectCsManager(&IID_IUnknown, item.Get()));
    ASSERT_EQ(S_OK, object->SetObjectCsManager(&IID_IKavCsManager, manager.Get()));
    ASSERT_EQ(S_OK, item->CreateItemDescriptor(&IID_IKavCsMedia, descriptor.PutVoid()));
    fw::ScopedVariant value;
    // The new descriptor names the same file as the source from which the object was made.
    ASSERT_EQ(S_OK, descriptor->GetProperty(kavcs::kPropPath, value.Put()));
    EXPECT_STREQ(path.c_str(), value.Get().bstrVal);
    ASSERT_EQ(S_OK, descriptor->GetProperty(kavcs::kPropMediaKind, value.Put()));
    EXPECT_EQ(2, value.Get().lVal);
}

} // namespace
