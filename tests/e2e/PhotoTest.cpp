// The staged board preparing a slideshow: the movie script asks for the pictures from two clips and again
// from the one being served, the pictures are made here with GDI+, and the test reads the replies, the
// board's copies in Photo\Cache and the photo settings document it wrote back.
#include "tests/support/E2eFixture.h"
#include "TestPictures.h"

#include "base/XmlDoc.h"
#include "modules/photo/PhotoData.h"

// Lean Windows headers leave out what GDI+ needs.
#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>
#include <set>

namespace {

constexpr DWORD kReplyBoundMs = 120000;

std::wstring Resize(const std::wstring& target)
{
    return L"fscommand\t" + target + L"\t<arg><msg>resizePictureFiles</msg></arg>";
}

struct Entry {
    std::wstring text, src;
    bool hasSrc = false;
};

// The pictures of the document, the folders' included, in document order.
std::vector<Entry> Files(const std::wstring& path)
{
    fw::ScopedCoInit com;
    CXmlDoc doc;
    std::vector<Entry> entries;
    fw::ComPtr<IXMLDOMNodeList> nodes;
    long count = 0;
    if (doc.Create(kXmlFromOutside) != S_OK || doc.LoadFile(path) != S_OK ||
        SelectXmlNodes(doc.Get(), L"/conf_data/main/contents/file | /conf_data/main/contents/folder/file", nodes) !=
            S_OK ||
        FAILED(nodes->get_length(&count))) {
        ADD_FAILURE() << "unreadable: " << ts::Utf8(path);
        return entries;
    }
    for (long i = 0; i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> node;
        fw::ComPtr<IXMLDOMElement> element;
        Entry entry;
        if (nodes->get_item(i, node.Put()) == S_OK &&
            SUCCEEDED(node->QueryInterface(kIidXmlDomElement, element.PutVoid())) &&
            SUCCEEDED(GetXmlNodeText(node.Get(), entry.text))) {
            entry.hasSrc = GetXmlAttribute(element.Get(), L"src", entry.src);
            entries.push_back(entry);
        }
    }
    return entries;
}

std::set<std::wstring> FilesIn(const std::wstring& folder)
{
    std::set<std::wstring> names;
    WIN32_FIND_DATAW data;
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            names.insert(folder + L"\\" + data.cFileName);
        }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return names;
}

class PhotoE2eTest : public E2eTest {
protected:
    static void SetUpTestSuite()
    {
        Gdiplus::GdiplusStartupInput input;
        s_gdiplus = Gdiplus::GdiplusStartup(&s_token, &input, nullptr) == Gdiplus::Ok;
    }
    static void TearDownTestSuite()
    {
        if (s_gdiplus) {
            Gdiplus::GdiplusShutdown(s_token);
        }
    }
    void SetUp() override
    {
        E2eTest::SetUp();
        ASSERT_TRUE(s_gdiplus);
        ASSERT_TRUE(ts::MakeDirs(Cache()));
        ASSERT_TRUE(ts::MakeDirs(m_dir / L"Album"));
        ASSERT_TRUE(
            ts::WriteFileBytes(ts::UserModulesDir() + L"\\data.xml", "<conf_data><locale>gbr</locale></conf_data>"));
    }

    static std::wstring Photo() { return ts::UserModulesDir() + L"\\Photo"; }
    static std::wstring Cache() { return Photo() + L"\\Cache"; }
    static std::wstring Document() { return Photo() + L"\\data.xml"; }

    std::wstring Picture(const std::wstring& relative, UINT width, UINT height, const wchar_t* mime)
    {
        const std::wstring path = m_dir / relative;
        EXPECT_TRUE(WriteTestPicture(path, width, height, mime)) << ts::Utf8(path);
        return path;
    }
    static void WriteDocument(const std::string& contents)
    {
        std::string layouts;
        for (const wchar_t* name : PhotoLayoutNames) {
            const std::string n = ts::Utf8(name);
            layouts += "<" + n + "><slideshow>true</slideshow><interval>15</interval></" + n + ">";
        }
        ASSERT_TRUE(ts::WriteFileBytes(Document(), "<conf_data><main layout=\"BoardLayout\">" + layouts + "<contents>" +
                                                       contents + "</contents></main></conf_data>"));
    }

    static ULONG_PTR s_token;
    static bool s_gdiplus;
};

ULONG_PTR PhotoE2eTest::s_token = 0;
bool PhotoE2eTest::s_gdiplus = false;

} // namespace

TEST_F(PhotoE2eTest, TwoClipsAndARepeatFromTheServedOneGetOneReplyEachAndTheCopiesAreMade)
{
    // Large pictures keep the first pass busy well beyond the movie's next two events.
    const std::wstring first = Picture(L"first.jpg", 3000, 2250, L"image/jpeg");
    const std::wstring small = Picture(L"small.jpg", 640, 480, L"image/jpeg");
    const std::wstring second = Picture(L"Album\\second.jpg", 3000, 2250, L"image/jpeg");
    const std::wstring wide = Picture(L"wide.png", 2400, 1800, L"image/png");
    WriteDocument("<file>" + ts::Utf8(first) + "</file><file>" + ts::Utf8(small) + "</file><file>" + ts::Utf8(wide) +
                  "</file><folder path=\"" + ts::Utf8(m_dir / L"Album") + "\"/>");

    // The repeat from _root.a stops its running pass without a reply: _root.b is served next, then a
    // fresh pass answers _root.a.
    RunMovie({Resize(L"_root.a"), Resize(L"_root.b"), Resize(L"_root.a")}, 2, kReplyBoundMs);
    const std::vector<MovieReply> expected = {{L"_root.b", L"pictureFilesResized", L""},
                                              {L"_root.a", L"pictureFilesResized", L""}};
    EXPECT_EQ(expected, MovieReplies());

    // Each large picture has one JPEG copy of the screen's size in the cache, named in the document with
    // its source; the small one needs none. Nothing else is left in the cache.
    const auto files = Files(Document());
    ASSERT_EQ(4u, files.size()) << ts::ReadFileOr(Document());
    std::set<std::wstring> copies;
    for (const auto& e : files) {
        ASSERT_TRUE(e.hasSrc) << ts::Utf8(e.text);
        if (e.text == small) {
            EXPECT_EQ(L"", e.src);
            continue;
        }
        EXPECT_TRUE(e.src == first || e.src == second || e.src == wide) << ts::Utf8(e.src);
        EXPECT_EQ(0u, e.text.find(Cache() + L"\\PF")) << ts::Utf8(e.text);
        copies.insert(e.text);
        Gdiplus::Bitmap copy(e.text.c_str());
        ASSERT_EQ(Gdiplus::Ok, copy.GetLastStatus()) << ts::Utf8(e.text);
        GUID format{};
        copy.GetRawFormat(&format);
        EXPECT_TRUE(format == Gdiplus::ImageFormatJPEG) << ts::Utf8(e.text);
        EXPECT_EQ(1280u, copy.GetWidth());
        EXPECT_EQ(960u, copy.GetHeight());
    }
    EXPECT_EQ(3u, copies.size());
    EXPECT_EQ(copies, FilesIn(Cache()));
    std::set<std::wstring> sources;
    for (const auto& e : files) {
        sources.insert(e.src);
    }
    EXPECT_EQ((std::set<std::wstring>{L"", first, second, wide}), sources);

    // A later request finds everything prepared: the document and the cache stay as they are.
    const std::string written = ts::ReadFileOr(Document());
    RunMovie({Resize(L"_root.c")}, 1, kReplyBoundMs);
    EXPECT_EQ((std::vector<MovieReply>{{L"_root.c", L"pictureFilesResized", L""}}), MovieReplies());
    EXPECT_EQ(written, ts::ReadFileOr(Document()));
    EXPECT_EQ(copies, FilesIn(Cache()));
}
