// The background list on disk and the installer's background set-up: the default list from a Background
// folder, and the installed data files' background completed to a full path in that folder.
#include "tests/support/TestSupport.h"
#include "base/XmlDoc.h"
#include "framework/Handles.h"
#include "settings/BackgroundFiles.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Tests the files around the settings program's backgrounds in a temporary directory that holds a
// Background folder, a list file and a data file beside it. Touch() fills the folder; the list
// tests write the default list from it and read it back, and the data file tests build a document
// with DataXml(), let SetDefaultBackgroundPath() edit it and read the result with
// BackgroundText(). COM is initialised for the whole fixture because the data file is read as an
// XML document.
class BackgroundFilesTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(SUCCEEDED(m_com.Result()));
        ASSERT_TRUE(ts::MakeDirs(Folder()));
    }
    std::wstring Folder() const { return m_dir / L"Background"; }
    std::wstring List() const { return m_dir / L"bkimglist.dat"; }
    void Touch(const std::wstring& name) { ASSERT_TRUE(ts::WriteFileBytes(Folder() + L"\\" + name, "x")); }

    fw::ScopedCoInit m_com;
    ts::TempDir m_dir;
};

// The background markup is inserted as given, so an empty string makes a valid document without
// that element.
std::string DataXml(const std::string& background)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<conf_data>\r\n\t<locale>gbr</locale>\r\n" + background +
           "</conf_data>\r\n";
}

// Works in place and by length, for a path that differs from the folder's only in letter case.
std::wstring Upper(std::wstring text)
{
    ::CharUpperBuffW(&text[0], DWORD(text.size()));
    return text;
}

std::wstring BackgroundText(const std::wstring& dataFile)
{
    CXmlDoc doc;
    std::wstring text;
    if (doc.LoadFile(dataFile) != S_OK || !SelectXmlText(doc.Get(), L"/conf_data/background", text)) {
        return L"<none>";
    }
    return text;
}

} // namespace

TEST_F(BackgroundFilesTest, TheDefaultListHoldsTheJpgThenJpegThenSwfFilesOfTheFolder)
{
    Touch(L"b.jpg");
    Touch(L"a.JPG");
    Touch(L"movie.swf");
    Touch(L"sea.jpeg");
    Touch(L"notes.txt");
    Touch(L"photo.png");
    // A search for *.jpg can also find this file through its short 8.3 name, so the extension has
    // to be compared in full.
    Touch(L"photo.jpgx");
    // A folder whose name ends like a picture's must not get into the list.
    ASSERT_TRUE(ts::MakeDirs(Folder() + L"\\album.jpg"));
    // An earlier, read-only list is replaced.
    ASSERT_TRUE(ts::WriteFileBytes(List(), "old"));
    ::SetFileAttributesW(List().c_str(), FILE_ATTRIBUTE_READONLY);

    ASSERT_TRUE(WriteDefaultBackgroundList(Folder(), List()));
    std::vector<std::wstring> paths;
    ASSERT_TRUE(ReadBackgroundListFile(List(), paths));
    ASSERT_EQ(4u, paths.size());
    // Within one kind the order is the search's; the kinds come in their order.
    std::vector<std::wstring> jpg(paths.begin(), paths.begin() + 2);
    // Sorted here because the order within one kind depends on the file system; only the first two
    // places are known to be the jpg files.
    std::sort(jpg.begin(), jpg.end());
    EXPECT_EQ((std::vector<std::wstring>{Folder() + L"\\a.JPG", Folder() + L"\\b.jpg"}), jpg);
    EXPECT_EQ(Folder() + L"\\sea.jpeg", paths[2]);
    EXPECT_EQ(Folder() + L"\\movie.swf", paths[3]);
}

// Nothing to list means false and no file at all, rather than an empty list; a missing folder is
// treated the same way.
TEST_F(BackgroundFilesTest, AFolderWithoutBackgroundsWritesNoList)
{
    Touch(L"photo.png");
    Touch(L"readme.txt");
    EXPECT_FALSE(WriteDefaultBackgroundList(Folder(), List()));
    EXPECT_FALSE(ts::Exists(List()));
    EXPECT_FALSE(WriteDefaultBackgroundList(m_dir / L"missing", List()));
    EXPECT_FALSE(ts::Exists(List()));
}

TEST_F(BackgroundFilesTest, TheListReaderAndWriterRoundTripAndRefuseOtherFiles)
{
    const std::vector<std::wstring> written{L"C:\\pictures\\sea.jpg", L"C:\\movies\\\u3042.swf"};
    ASSERT_TRUE(WriteBackgroundListFile(List(), written));
    // The old entry shows that the reader replaces what the vector held instead of adding to it.
    std::vector<std::wstring> read{L"stale"};
    ASSERT_TRUE(ReadBackgroundListFile(List(), read));
    EXPECT_EQ(written, read);
    // Only the first byte differs from the real opening bytes. The length of 8 is given because
    // the text contains zero bytes that would otherwise end it.
    ASSERT_TRUE(ts::WriteFileBytes(List(), std::string("\x02\xEE\x12\xEC\0\0\0\0", 8)));
    EXPECT_FALSE(ReadBackgroundListFile(List(), read));
    EXPECT_TRUE(read.empty());
    EXPECT_FALSE(ReadBackgroundListFile(m_dir / L"none.dat", read));
}

TEST_F(BackgroundFilesTest, IsBackgroundFileWantsAnExistingFileOfTheThreeKinds)
{
    Touch(L"SEA.JPEG");
    Touch(L"photo.png");
    ASSERT_TRUE(ts::MakeDirs(Folder() + L"\\album.jpg"));
    // Letter case of the extension doesn't matter, and a folder or a missing file fails even with
    // the right extension.
    const struct {
        const wchar_t* name;
        bool background;
    } cases[] = {{L"SEA.JPEG", true}, {L"photo.png", false}, {L"album.jpg", false}, {L"gone.jpg", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.background, IsBackgroundFile(Folder() + L"\\" + c.name)) << ts::Utf8(c.name);
    }
}

TEST_F(BackgroundFilesTest, TheDefaultBackgroundBecomesAFullPathInTheFolderOnce)
{
    Touch(L"Sea.jpg");
    const std::wstring data = m_dir / L"data.xml";
    // The name as the file system stores it, not as the document wrote it.
    ASSERT_TRUE(ts::WriteFileBytes(data, DataXml("\t<background position=\"zoom\">sea.JPG</background>\r\n")));
    ::SetFileAttributesW(data.c_str(), FILE_ATTRIBUTE_READONLY);
    // The data file is read-only at this point, so the call must get past that to save.
    ASSERT_TRUE(SetDefaultBackgroundPath(data, Folder()));
    EXPECT_EQ(Folder() + L"\\Sea.jpg", BackgroundText(data));
    // The rest of the document stays.
    CXmlDoc doc;
    ASSERT_EQ(S_OK, doc.LoadFile(data));
    std::wstring text;
    EXPECT_TRUE(SelectXmlText(doc.Get(), L"/conf_data/locale", text));
    EXPECT_EQ(L"gbr", text);
    fw::ComPtr<IXMLDOMNode> background;
    // The position attribute has to survive the replacement of the element's text.
    ASSERT_EQ(S_OK, SelectXmlNode(doc.Get(), L"/conf_data/background/@position", background));

    // A second run finds the folder in the text and changes nothing.
    const std::string once = ts::ReadFileOr(data);
    // False means that nothing was changed, not only that something failed; the installer step can
    // be repeated without joining the folder twice.
    EXPECT_FALSE(SetDefaultBackgroundPath(data, Folder()));
    EXPECT_EQ(once, ts::ReadFileOr(data));
}

TEST_F(BackgroundFilesTest, OnlyANameInsideTheFolderIsCompleted)
{
    Touch(L"Sea.jpg");
    const std::wstring data = m_dir / L"data.xml";
    // A relative name is joined to the folder even if no such file exists, and "sub/x.swf" comes
    // out with a backslash. A drive, a leading backslash, ".." or a colon would lead elsewhere, so
    // those texts stay. The folder is recognised in any letter case, and only a background
    // directly below the root counts.
    const struct {
        const char* name;
        std::string xml;
        bool changed;
        std::wstring text;
    } cases[] = {
        {"a file the folder lacks keeps the joined path", DataXml("<background>gone.jpg</background>"), true,
         Folder() + L"\\gone.jpg"},
        {"a name in a sub-folder", DataXml("<background>sub/x.swf</background>"), true, Folder() + L"\\sub\\x.swf"},
        {"no background chosen", DataXml("<background position=\"center\"></background>"), false, L""},
        {"a full path elsewhere", DataXml("<background>D:\\pictures\\x.jpg</background>"), false,
         L"D:\\pictures\\x.jpg"},
        {"a rooted path", DataXml("<background>\\pictures\\x.jpg</background>"), false, L"\\pictures\\x.jpg"},
        {"a way out of the folder", DataXml("<background>..\\..\\x.jpg</background>"), false, L"..\\..\\x.jpg"},
        {"a stream name", DataXml("<background>Sea.jpg:hidden</background>"), false, L"Sea.jpg:hidden"},
        {"the folder already there, other letter case",
         DataXml("<background>" + ts::Utf8(Upper(Folder())) + "\\SEA.JPG</background>"), false,
         Upper(Folder()) + L"\\SEA.JPG"},
        {"no background element", DataXml(""), false, L"<none>"},
        {"background not below the root", "<conf_data><x><background>a.jpg</background></x></conf_data>", false,
         L"<none>"},
        {"not a document", "<conf_data>", false, L"<none>"},
    };
    for (const auto& c : cases) {
        // Written anew for each case, so no case sees the result of the one before.
        ASSERT_TRUE(ts::WriteFileBytes(data, c.xml));
        EXPECT_EQ(c.changed, SetDefaultBackgroundPath(data, Folder())) << c.name;
        EXPECT_EQ(c.text, BackgroundText(data)) << c.name;
        if (!c.changed) {
            // Compared as bytes: an unchanged document must not even be saved again, since that
            // could alter its layout.
            EXPECT_EQ(c.xml, ts::ReadFileOr(data)) << c.name << ": the file stays as it was";
        }
    }
    EXPECT_FALSE(SetDefaultBackgroundPath(m_dir / L"missing.xml", Folder()));
    EXPECT_FALSE(ts::Exists(m_dir / L"missing.xml"));
}
