// The WMA file component as staging registered it, over the media format stand-in (Wine only stubs the
// metadata editor), on ASF files that the tests write.
#include "tests/support/AsfFixture.h"
#include "tests/support/TestSupport.h"
#include "ZelWma.h"
#include "framework/Handles.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using asffixture::Extended;
using asffixture::Spec;
using asffixture::ValueType;
using fw::ComPtr;

// The hex literals are too large for a signed long, so each is cast to the negative HRESULT that
// FAILED() recognises. The first two carry the same values as KAVCS_E_UNSUPPORTED and
// KAVCS_E_FILE_MISSING in the contract.
constexpr HRESULT kUnsupported = static_cast<HRESULT>(0x80040400);
constexpr HRESULT kFileMissing = static_cast<HRESULT>(0x80040402);
constexpr HRESULT kNoPicture = static_cast<HRESULT>(0xC00D07F0);

// A property the file answers: its type and value.
struct PropertyRow {
    LONG id;
    VARTYPE vt;
    LONGLONG number;
    const wchar_t* text;
};

// Taking the array by reference lets the compiler deduce N, so a table can grow without a count to
// keep in step. An ASSERT that fails here leaves only this function: the calling test goes on with
// its next statement.
template <size_t N> void ExpectProperties(IZelWmaFile2* file, const PropertyRow (&rows)[N])
{
    for (const PropertyRow& row : rows) {
        fw::ScopedVariant value;
        ASSERT_EQ(S_OK, file->GetProperty(row.id, value.Put())) << row.id;
        const VARIANT& v = value.Get();
        // The type has to match before a union member is read, since bstrVal of a number would be
        // a wild pointer. A VT_EMPTY row is finished here, because none of the branches below
        // applies to it.
        ASSERT_EQ(row.vt, v.vt) << row.id;
        if (row.vt == VT_BSTR) {
            EXPECT_STREQ(row.text, v.bstrVal) << row.id;
        } else if (row.vt == VT_I4) {
            EXPECT_EQ(row.number, v.lVal) << row.id;
        } else if (row.vt == VT_I8) {
            EXPECT_EQ(row.number, v.llVal) << row.id;
        }
    }
}

class ZelWmaTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite creates a component. The variable goes into
    // this process's own environment, which an in-process server shares, and it stays set for the
    // tests that follow.
    static void SetUpTestSuite()
    {
        // The copy staging put beside the component.
        ::SetEnvironmentVariableW(L"DAYTIDE_WMFORMAT_STANDIN", L"WmFormatStandin.dll");
    }
    // m_com is built with the fixture, before SetUp. A fatal failure here makes googletest skip
    // the test body, so no test calls CoCreateInstance without COM.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(m_com.Result())); }

    // The path comes back even when the write failed. ASSERT needs a function returning void, so
    // here and in NewFile a failure is recorded with EXPECT and the test carries on.
    std::wstring Write(const std::wstring& name, const std::string& bytes)
    {
        std::wstring path = m_dir / name;
        EXPECT_TRUE(ts::WriteFileBytes(path, bytes));
        return path;
    }
    ComPtr<IZelWmaFile2> NewFile()
    {
        ComPtr<IZelWmaFile2> file;
        EXPECT_EQ(S_OK, ::CoCreateInstance(CLSID_ZelWmaFile, nullptr, CLSCTX_INPROC_SERVER, IID_IZelWmaFile2,
                                           file.PutVoid()));
        return file;
    }
    // OpenFile wants a BSTR, which lives in the wrapper for the length of the call. The HRESULT is
    // passed on unchecked because many callers expect a failure.
    static HRESULT Open(IZelWmaFile2* file, const std::wstring& path, LONG mode)
    {
        fw::ScopedBstr name(path.c_str());
        return file->OpenFile(name.Get(), mode);
    }
    static std::wstring Text(IZelWmaFile2* file, LONG id)
    {
        fw::ScopedVariant value;
        if (file->GetProperty(id, value.Put()) != S_OK || value.Get().vt != VT_BSTR) {
            return L"<none>";
        }
        return value.Get().bstrVal;
    }

    // The common starting point of the read, write, damage and read-only tests. Their expected
    // values repeat these texts, so a change here must be followed there. Track number and year
    // are stored as strings on purpose: the read test expects them back as VT_I4.
    static Spec Tagged()
    {
        Spec spec;
        spec.title = L"Morning Tide";
        spec.author = L"Kai Arden";
        spec.copyright = L"(c) Arden";
        spec.description = L"first light";
        spec.extended = {{L"WM/AlbumTitle", ValueType::String, asffixture::Text(L"Tides")},
                         {L"WM/TrackNumber", ValueType::String, asffixture::Text(L"7")},
                         {L"WM/Year", ValueType::String, asffixture::Text(L"2004")},
                         {L"WM/Genre", ValueType::String, asffixture::Text(L"Ambient")},
                         {L"IsVBR", ValueType::Bool, asffixture::Dword(1)}};
        spec.codecs = {{2, L"Windows Media Audio 9.2", L"128 kbps, 44 kHz, stereo"}};
        return spec;
    }

    // Members are destroyed in reverse order, so the directory goes first and COM is closed last.
    // The tests hold their interface pointers in locals, which are released before either of them.
    fw::ScopedCoInit m_com{COINIT_MULTITHREADED};
    ts::TempDir m_dir;
};

// A null value name reads the key's default value. The buffer takes 255 characters and the
// terminator; a longer text, a missing key or a value that is no string gives "<missing>", which
// no expectation matches.
std::wstring RegistryText(const std::wstring& key, const wchar_t* value)
{
    wchar_t text[256] = {};
    DWORD bytes = sizeof(text);
    if (::RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS) {
        return L"<missing>";
    }
    return text;
}

TEST_F(ZelWmaTest, BothClassesAreRegisteredWithTheirProgIdsAndTypeLibrary)
{
    struct Row {
        const wchar_t* clsid;
        const wchar_t* progId;
        const wchar_t* independent;
    } const rows[] = {
        {L"{5D7A8A5B-5AAF-44A9-BCE9-6387D98E2858}", L"ZelWma.ZelWmaFile.1", L"ZelWma.ZelWmaFile"},
        {L"{2AAEA527-C6C7-409E-B1CB-0F9F745F09DA}", L"ZelWma.ZelWmaCheckMedia.1", L"ZelWma.ZelWmaCheckMedia"}};
    for (const Row& row : rows) {
        // The checks run in a circle: the CLSID key names both ProgIDs, and the versioned ProgID
        // must lead back to the same CLSID. ThreadingModel and AppID are named values, the others
        // default values of subkeys. Comparing with a wstring compares characters, not pointers.
        std::wstring key = std::wstring(L"CLSID\\") + row.clsid;
        EXPECT_EQ(L"Both", RegistryText(key + L"\\InprocServer32", L"ThreadingModel")) << ts::Utf8(row.clsid);
        EXPECT_EQ(row.progId, RegistryText(key + L"\\ProgID", nullptr));
        EXPECT_EQ(row.independent, RegistryText(key + L"\\VersionIndependentProgID", nullptr));
        EXPECT_EQ(L"{43B2656F-E395-497B-BBE9-9FC04B39005A}", RegistryText(key + L"\\TypeLib", nullptr));
        EXPECT_EQ(L"{8F5040BA-6488-4A3A-BB11-C16F48A108CC}", RegistryText(key, L"AppID"));
        EXPECT_EQ(row.clsid, RegistryText(std::wstring(row.progId) + L"\\CLSID", nullptr));
    }
    ComPtr<ITypeLib> library;
    // Goes through the registry rather than a path, so it also shows that version 1.0 of the
    // library is registered and that the registered file loads. The lookup by CLSID then shows
    // that it describes the class.
    ASSERT_EQ(S_OK, ::LoadRegTypeLib(LIBID_ZelWmaLib, 1, 0, 0, library.Put()));
    ComPtr<ITypeInfo> info;
    ASSERT_EQ(S_OK, library->GetTypeInfoOfGuid(CLSID_ZelWmaFile, info.Put()));
}

TEST_F(ZelWmaTest, ReadsThePropertyTableOfATaggedAudioFile)
{
    std::string bytes = asffixture::Build(Tagged());
    std::wstring path = Write(L"tagged.wma", bytes);
    ComPtr<IZelWmaFile2> file = NewFile();
    ASSERT_EQ(S_OK, Open(file.Get(), path, zelWmaOpen_ReadOnly));

    // The number is not read in a text row, nor the text in a number row. The VT_EMPTY rows state
    // a rule: a supported property that the file lacks is answered with S_OK and an empty variant,
    // not with an error. 205000 is 2050000000 / 10000, the duration in milliseconds.
    const PropertyRow rows[] = {
        {-3, VT_BSTR, 0, L"Morning Tide"},
        {216, VT_BSTR, 0, L"Tides"},
        {214, VT_BSTR, 0, L"Kai Arden"},
        {218, VT_BSTR, 0, L"(c) Arden"},
        {501, VT_BSTR, 0, L"first light"},
        {212, VT_BSTR, 0, L"Ambient"},
        {129, VT_I4, 7, nullptr},      // stored as the text 7
        {401, VT_I8, 205000, nullptr}, // 2050000000 in 100 ns
        {110, VT_I4, 128000, nullptr},
        {112, VT_I4, 2, nullptr},
        {11193, VT_I4, 2004, nullptr},
        {226, VT_EMPTY, 0, nullptr}, // not in the file
        {11182, VT_EMPTY, 0, nullptr},
        {102, VT_I4, 1, nullptr},
        {107, VT_I4, 265, nullptr},
        {108, VT_I4, 269, nullptr},
        {113, VT_I4, 16, nullptr},
        {114, VT_I4, 44100, nullptr},
        {115, VT_I4, 2, nullptr},
        {130, VT_I4, 2, nullptr},
        {400, VT_I8, static_cast<LONGLONG>(bytes.size()), nullptr},
        {11110, VT_I4, 1, nullptr},
        {11112, VT_I4, 2, nullptr},
    };
    ExpectProperties(file.Get(), rows);
    fw::ScopedVariant value;
    // An id outside the table is an error, unlike a known id without a value. A null result
    // pointer is refused even for an id that has one.
    EXPECT_EQ(kUnsupported, file->GetProperty(999, value.Put()));
    EXPECT_EQ(E_INVALIDARG, file->GetProperty(-3, nullptr));

    LONG count = 0;
    LONG* ids = nullptr;
    ASSERT_EQ(S_OK, file->GetSupportedProperties(&count, &ids));
    // Fatal, because ids[23] below is the last element of an array of 24. The component allocates
    // the array and the caller frees it with CoTaskMemFree.
    ASSERT_EQ(24, count);
    EXPECT_EQ(216, ids[0]);
    EXPECT_EQ(-3, ids[1]);
    EXPECT_EQ(129, ids[2]);
    EXPECT_EQ(130, ids[23]);
    ::CoTaskMemFree(ids);
    {
        fw::ScopedBstr mime, description;
        LONG type = 0, size = 0;
        BYTE* data = nullptr;
        // The file holds no picture, and this call reports that as a failure of its own, whereas
        // GetProperty answered 11182 above with an empty variant.
        EXPECT_EQ(kNoPicture, file->GetPictureProperty(mime.Put(), &type, description.Put(), &size, &data));
    }
    // Closing comes before the comparison so that anything the component might write on close
    // would show in the bytes.
    EXPECT_EQ(S_OK, file->CloseFile());
    EXPECT_EQ(bytes, ts::ReadFileOr(path)); // reading changes nothing
}

TEST_F(ZelWmaTest, CodecAndFormatComeFromTheReaderAndTheCodecList)
{
    struct Row {
        const char* label;
        const wchar_t* fileName;
        uint16_t formatTag;
        const wchar_t* codecName;
        uint16_t codecType;
        bool encrypted;
        LONG codec;
        bool formatKnown;
    } const rows[] = {
        {"lossless", L"a.wma", 0x163, L"Windows Media Audio 9 Lossless", 2, false, 273, true},
        {"versioned", L"b.wma", 0x161, L"Windows Media Audio 10 Professional", 2, false, 269, true},
        {"maker's codec", L"c.wma", 0x270, L"Kodar3", 2, false, 270, true},
        {"mp3 in asf", L"d.asf", 0x55, L"MPEG Layer-3", 2, false, 263, true},
        {"mp3 by extension", L"e.MP3", 0x55, L"MPEG Layer-3", 2, false, 0, false},
        {"protected", L"f.wma", 0x163, L"Windows Media Audio 9 Lossless", 2, true, 273, false},
        {"unknown codec", L"g.wma", 0x1, L"PCM", 2, false, 269, true},
    };
    // The "mp3 in asf" and "mp3 by extension" rows differ only in the file name, yet the second
    // answers codec 0 and no format. The protected row keeps its codec, 273, and loses only the
    // format.
    for (const Row& row : rows) {
        Spec spec;
        spec.streams[0].formatTag = row.formatTag;
        // One channel and 22050 Hz differ from what the component answers when it can't tell,
        // which is 2 for property 130 and empty for 114. A fallback can therefore not pass for a
        // value that was read.
        spec.streams[0].channels = 1;
        spec.streams[0].rate = 22050;
        spec.codecs = {{row.codecType, row.codecName, L""}};
        spec.encrypted = row.encrypted;
        std::wstring path = Write(row.fileName, asffixture::Build(spec));
        ComPtr<IZelWmaFile2> file = NewFile();
        ASSERT_EQ(S_OK, Open(file.Get(), path, zelWmaOpen_ReadOnly)) << row.label;
        // An empty variant becomes -1, and that is what the rows with formatKnown false expect for
        // 113 and 114. The call itself must still succeed, so an error is not mistaken for an
        // unknown value.
        auto number = [&](LONG id) {
            fw::ScopedVariant value;
            EXPECT_EQ(S_OK, file->GetProperty(id, value.Put())) << row.label << " " << id;
            return value.Get().vt == VT_I4 ? value.Get().lVal : -1;
        };
        EXPECT_EQ(row.codec, number(108)) << row.label;
        EXPECT_EQ(265, number(107)) << row.label;
        EXPECT_EQ(row.formatKnown ? 1 : 2, number(130)) << row.label;
        EXPECT_EQ(row.formatKnown ? 22050 : -1, number(114)) << row.label;
        EXPECT_EQ(row.formatKnown ? 16 : -1, number(113)) << row.label;
    }
}

// The bitrate is a DWORD, answered as VT_I4 with its bits (0xFFFFFFFF reads as -1 signed); an audio stream
// without format data is a WMA stream of two channels whose sampling rate and bits are not known (empty).
TEST_F(ZelWmaTest, TheLargestBitrateAndAStreamWithoutFormatDataAreAnsweredAsTheTableSays)
{
    Spec spec;
    spec.bitrate = 0xFFFFFFFF;
    spec.streams[0].formatData = false;
    // The single channel must not show through: without format data 130 and 115 both answer 2.
    spec.streams[0].channels = 1;
    std::wstring path = Write(L"bare.wma", asffixture::Build(spec));
    ComPtr<IZelWmaFile2> file = NewFile();
    ASSERT_EQ(S_OK, Open(file.Get(), path, zelWmaOpen_ReadOnly));
    // The cast turns 0xFFFFFFFF into -1 before it widens to the row's LONGLONG. Without it the row
    // would hold 4294967295, which no lVal can equal.
    const PropertyRow rows[] = {
        {110, VT_I4, static_cast<LONG>(0xFFFFFFFFu), nullptr},
        {108, VT_I4, 269, nullptr},
        {130, VT_I4, 2, nullptr},
        {115, VT_I4, 2, nullptr},
        {113, VT_EMPTY, 0, nullptr},
        {114, VT_EMPTY, 0, nullptr},
    };
    ExpectProperties(file.Get(), rows);
    EXPECT_EQ(S_OK, file->CloseFile());
}

TEST_F(ZelWmaTest, WritesATitleAndAPictureThatReadBack)
{
    Spec spec = Tagged();
    // A second value under a name that Tagged() already uses, so that deleting the album title has
    // to remove both. One left behind would be read back further down.
    spec.extended.push_back({L"WM/AlbumTitle", ValueType::String, asffixture::Text(L"Tides, again")});
    spec.extended.push_back({L"WM/Publisher", ValueType::String, asffixture::Text(L"Shore")});
    spec.payload = std::string(100000, '\x3C');
    std::wstring path = Write(L"write.wma", asffixture::Build(spec));
    std::vector<BYTE> jpeg(70000); // more than an extended description holds
    for (size_t i = 0; i < jpeg.size(); ++i) {
        // Neighbouring bytes differ (7, 38, 69 and so on) and the pattern repeats only after 256
        // bytes, so lost or shifted data shows in the comparison, which a constant fill would
        // hide.
        jpeg[i] = static_cast<BYTE>(i * 31 + 7);
    }
    {
        ComPtr<IZelWmaFile2> file = NewFile();
        ASSERT_EQ(S_OK, Open(file.Get(), path, zelWmaOpen_ReadWrite));
        VARIANT title;
        title.vt = VT_BSTR;
        title.bstrVal = ::SysAllocString(L"Evening Tide");
        // The caller keeps the BSTR and clears it after the call. Here S_OK means that the change
        // was accepted; the file is compared only after CloseFile.
        EXPECT_EQ(S_OK, file->PutProperty(-3, title));
        ::VariantClear(&title);
        VARIANT number;
        number.vt = VT_I4;
        number.lVal = 12;
        EXPECT_EQ(S_OK, file->PutProperty(129, number));
        VARIANT longText;
        longText.vt = VT_BSTR;
        longText.bstrVal = ::SysAllocString(std::wstring(300, L'w').c_str()); // longer than 259 characters
        EXPECT_EQ(S_OK, file->PutProperty(501, longText));
        ::VariantClear(&longText);
        VARIANT empty;
        empty.vt = VT_EMPTY;
        EXPECT_EQ(S_OK, file->PutProperty(216, empty)); // every album title goes
        // The same variant was accepted for 129 just above, so it is the property that is refused
        // and not the value.
        EXPECT_EQ(E_INVALIDARG, file->PutProperty(108, number));
        fw::ScopedBstr mime(L"image/png"), description(L"front");
        std::vector<BYTE> first(10, 1);
        ASSERT_EQ(S_OK, file->PutPictureProperty(mime.Get(), 3, description.Get(), 10, first.data()));
        fw::ScopedBstr jpegMime(L"image/jpeg");
        // A null description is allowed and reads back as an empty string. This second picture
        // must replace the first, including its type of image and its text "front".
        ASSERT_EQ(S_OK,
                  file->PutPictureProperty(jpegMime.Get(), 3, nullptr, static_cast<LONG>(jpeg.size()), jpeg.data()));
        // The edits must be in the file before it is read below, so a failure here ends the test.
        ASSERT_EQ(S_OK, file->CloseFile());
    }
    std::string after = ts::ReadFileOr(path);
    size_t header = asffixture::HeaderSize(after);
    // Guards the subtraction in the next check: with a file shorter than the payload it would wrap
    // around and substr would throw.
    ASSERT_GT(after.size(), 100000u);
    EXPECT_EQ(spec.payload, after.substr(after.size() - spec.payload.size())); // the data object is untouched
    // Header, 50 bytes and payload account for the whole file, so nothing was appended behind the
    // data and the new attributes all lie in the header.
    EXPECT_EQ(after.size(), header + 50 + spec.payload.size());

    // A new object, so the answers come from the file and not from values the writer still held.
    ComPtr<IZelWmaFile2> file = NewFile();
    ASSERT_EQ(S_OK, Open(file.Get(), path, zelWmaOpen_ReadOnly));
    EXPECT_EQ(L"Evening Tide", Text(file.Get(), -3));
    EXPECT_EQ(L"Kai Arden", Text(file.Get(), 214));
    EXPECT_EQ(std::wstring(300, L'w'), Text(file.Get(), 501));
    EXPECT_EQ(L"<none>", Text(file.Get(), 216));
    EXPECT_EQ(L"Ambient", Text(file.Get(), 212)); // the attributes beside the deleted ones stay
    fw::ScopedVariant track;
    ASSERT_EQ(S_OK, file->GetProperty(129, track.Put()));
    EXPECT_EQ(VT_I4, track.Get().vt);
    EXPECT_EQ(12, track.Get().lVal);

    fw::ScopedBstr mime, description;
    LONG type = 0, size = 0;
    BYTE* data = nullptr;
    ASSERT_EQ(S_OK, file->GetPictureProperty(mime.Put(), &type, description.Put(), &size, &data));
    EXPECT_STREQ(L"image/jpeg", mime.Get()); // the second picture replaced the first
    EXPECT_STREQ(L"", description.Get());
    EXPECT_EQ(3, type);
    // The comparison below reads as many bytes from data as jpeg holds, so the size has to agree
    // first.
    ASSERT_EQ(static_cast<LONG>(jpeg.size()), size);
    EXPECT_EQ(0, std::memcmp(jpeg.data(), data, jpeg.size()));
    ::CoTaskMemFree(data);
    LONG binarySize = 0;
    BYTE* binary = nullptr;
    // Property 11182 reaches the same picture by way of the binary call, and the caller frees this
    // buffer as well.
    ASSERT_EQ(S_OK, file->GetBinaryProperty(11182, &binarySize, &binary));
    EXPECT_EQ(size, binarySize);
    ::CoTaskMemFree(binary);
    EXPECT_EQ(E_INVALIDARG, file->GetBinaryProperty(-3, &binarySize, &binary)); // a text is not binary
    // GetProperty answers 400, but it has no binary form. It is reported as unsupported, while the
    // text property above counts as a wrong argument.
    EXPECT_EQ(kUnsupported, file->GetBinaryProperty(400, &binarySize, &binary));
    EXPECT_EQ(S_OK, file->CloseFile());
}

TEST_F(ZelWmaTest, DamagedOrForeignFilesAreRefusedAndLeftAsTheyWere)
{
    std::string good = asffixture::Build(Tagged());
    size_t header = asffixture::HeaderSize(good);
    // The header still declares its full size, but its last 10 bytes are gone.
    std::string truncated = good.substr(0, header - 10);
    std::string hugeHeader = good;
    uint64_t gib = 1ull << 30;
    // In an ASF file the header object starts with a 16-byte GUID, followed by its size as 64
    // bits, low byte first. The copy overwrites that size and leaves the file's real length alone.
    std::memcpy(&hugeHeader[16], &gib, 8);
    // The extended description's first value claims far more than its object holds.
    std::string hugeAttribute = good;
    size_t at = hugeAttribute.find(asffixture::Text(L"WM/AlbumTitle"));
    ASSERT_NE(std::string::npos, at);
    // Moves past the name and the 2-byte value type to the 16-bit length of the value, which then
    // becomes 0xFFFF, or 65535.
    at += asffixture::Text(L"WM/AlbumTitle").size() + 2;
    hugeAttribute[at] = '\xFF';
    hugeAttribute[at + 1] = '\xFF';
    std::string countTooHigh = good;
    // Byte 24 is the low byte of the count of header objects, which follows the size. It now
    // claims at least 127 of them.
    countTooHigh[24] = '\x7F';
    struct Row {
        const char* label;
        std::string bytes;
    } const rows[] = {{"not asf", "RIFF....WAVEfmt this is no media file at all"},
                      {"empty", ""},
                      {"truncated header", truncated},
                      {"header of 1 GiB", hugeHeader},
                      {"attribute past its object", hugeAttribute},
                      {"more objects than the header holds", countTooHigh}};
    for (const Row& row : rows) {
        std::wstring path = Write(L"bad.wma", row.bytes);
        ComPtr<IZelWmaFile2> file = NewFile();
        // One object goes through both modes, so a failed open must leave it able to try again and
        // with no file open, which is what E_FAIL from GetProperty shows. Read-write matters most
        // here, as only that mode could alter the file.
        for (LONG mode : {zelWmaOpen_ReadOnly, zelWmaOpen_ReadWrite}) {
            EXPECT_TRUE(FAILED(Open(file.Get(), path, mode))) << row.label;
            fw::ScopedVariant value;
            EXPECT_EQ(E_FAIL, file->GetProperty(-3, value.Put())) << row.label;
        }
        // Closing with nothing open succeeds.
        EXPECT_EQ(S_OK, file->CloseFile());
        // The fallback text keeps a file that was deleted or can't be read from passing as the
        // "empty" row, whose bytes are "".
        EXPECT_EQ(row.bytes, ts::ReadFileOr(path, "missing")) << row.label;

        ComPtr<IZelWmaCheckMedia> check;
        ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_ZelWmaCheckMedia, nullptr, CLSCTX_INPROC_SERVER, IID_IZelWmaCheckMedia,
                                           check.PutVoid()));
        fw::ScopedBstr name(path.c_str());
        EXPECT_TRUE(FAILED(check->OpenFile(name.Get()))) << row.label;
    }
    ComPtr<IZelWmaFile2> file = NewFile();
    std::wstring path = Write(L"good.wma", good);
    // The file is good, so only the mode can be the reason for the refusal.
    EXPECT_EQ(E_INVALIDARG, Open(file.Get(), path, 3));
    EXPECT_EQ(kFileMissing, Open(file.Get(), m_dir / L"missing.wma", zelWmaOpen_ReadOnly));
    VARIANT text;
    text.vt = VT_BSTR;
    text.bstrVal = ::SysAllocString(L"x");
    // Both opens above failed, so there is no file to take the property.
    EXPECT_EQ(E_FAIL, file->PutProperty(-3, text));
    ::VariantClear(&text);
}

TEST_F(ZelWmaTest, AReadOnlyFileOpensOnlyForReadingAndIsNeverWritten)
{
    std::string bytes = asffixture::Build(Tagged());
    std::wstring path = Write(L"readonly.wma", bytes);
    // Set after the file is written and taken off again below, since Windows refuses to delete a
    // read-only file and the temporary directory has to go.
    ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    ComPtr<IZelWmaFile2> file = NewFile();
    EXPECT_TRUE(FAILED(Open(file.Get(), path, zelWmaOpen_ReadWrite)));
    ASSERT_EQ(S_OK, Open(file.Get(), path, zelWmaOpen_ReadOnly));
    fw::ScopedVariant writable;
    // The tagged file in the read test was opened in the same mode and answered 1, so the value
    // follows the file's attribute and not the open mode.
    ASSERT_EQ(S_OK, file->GetProperty(102, writable.Put()));
    EXPECT_EQ(0, writable.Get().lVal);
    VARIANT title;
    title.vt = VT_BSTR;
    title.bstrVal = ::SysAllocString(L"changed");
    // The change is accepted although the file is open for reading; the refusal comes only when
    // CloseFile tries to store it.
    EXPECT_EQ(S_OK, file->PutProperty(-3, title));
    ::VariantClear(&title);
    EXPECT_TRUE(FAILED(file->CloseFile())); // opened for reading: the flush is refused
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(bytes, ts::ReadFileOr(path));
    // The attribute is off by now, so a change still pending in the object could reach the disk
    // when it is released. The bytes must be the same afterwards too.
    file.Reset();
    EXPECT_EQ(bytes, ts::ReadFileOr(path));
}

TEST_F(ZelWmaTest, CheckMediaTellsTheKindsOfStreams)
{
    asffixture::StreamSpec video;
    video.audio = false;
    struct Row {
        const char* label;
        std::vector<asffixture::StreamSpec> streams;
        // The expected values combine like bits: 1 for video, 2 for audio, and 3 for a file with
        // both.
        LONG media;
    } const rows[] = {{"audio only", {asffixture::StreamSpec()}, 2},
                      {"audio and video", {asffixture::StreamSpec(), video}, 3},
                      {"video only", {video}, 1}};
    // One object serves all rows, so each open must start afresh. The video-only row comes after
    // the mixed one, where a leftover audio mark would turn its 1 into 3.
    ComPtr<IZelWmaCheckMedia> check;
    ASSERT_EQ(S_OK, ::CoCreateInstance(CLSID_ZelWmaCheckMedia, nullptr, CLSCTX_INPROC_SERVER, IID_IZelWmaCheckMedia,
                                       check.PutVoid()));
    for (const Row& row : rows) {
        Spec spec;
        spec.streams = row.streams;
        std::wstring path = Write(L"media.asf", asffixture::Build(spec));
        fw::ScopedBstr name(path.c_str());
        ASSERT_EQ(S_OK, check->OpenFile(name.Get())) << row.label;
        // Starts at a value that no row expects, so a call that returns S_OK without filling it in
        // is noticed.
        LONG media = -1;
        ASSERT_EQ(S_OK, check->GetStreamMedia(&media));
        EXPECT_EQ(row.media, media) << row.label;
        EXPECT_EQ(S_OK, check->CloseFile());
    }
    fw::ScopedBstr missing((m_dir / L"none.asf").c_str());
    EXPECT_EQ(kFileMissing, check->OpenFile(missing.Get()));
    // No file is open at this point, yet the null pointer is what gets reported.
    EXPECT_EQ(E_INVALIDARG, check->GetStreamMedia(nullptr));
}

} // namespace
