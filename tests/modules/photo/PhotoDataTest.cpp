// The photo list elements and the photo settings document on pictures the test makes with GDI+ (large,
// small, PNG, GIF, a corrupt file) in a per-user Modules folder of its own: display names, copies made
// once, folder rescans, the merge with a document changed meanwhile under the same lock, garbage, and the
// cases where a picture must stay in the list.
#include "tests/support/MutexHolder.h"
#include "tests/support/TestSupport.h"

#include "base/DataFolders.h"
#include "base/ImageResize.h"
#include "base/NamedMutexGuard.h"
#include "base/XmlDoc.h"
#include "modules/photo/FileElement.h"
#include "modules/photo/FolderElement.h"
#include "modules/photo/PhotoData.h"

#include <gtest/gtest.h>

// Lean Windows headers leave out what GDI+ needs.
#include <objidl.h>

#include <gdiplus.h>

#include <cwctype>
#include <map>
#include <memory>
#include <thread>

namespace {

// Drives the photo worker over real files and checks what it leaves on disk. A typical test writes
// images with Picture, lists them in data.xml through WriteData, runs Pass to load, prepare, merge
// and save, and reads the result back with Entries. The fixture points the app data folder into a
// temporary directory, so document, cache and pictures belong to one test, while GDI+ is started
// once for the suite. Tests that need to interfere between the steps use CPhotoData directly
// instead of Pass, and CountedResize stands in for the resize function where the number of decodes
// matters.
class PhotoDataTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        Gdiplus::GdiplusStartupInput input;
        ASSERT_EQ(Gdiplus::Ok, Gdiplus::GdiplusStartup(&s_token, &input, nullptr));
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(s_token); }

    // The override has to be in place before the module and cache folders are asked for, since
    // both are derived from it. The cache path ends in a backslash, and the tests append file
    // names to m_cache on that basis.
    void SetUp() override
    {
        ASSERT_TRUE(ts::MakeDirs(m_dir / L"AppData"));
        testhooks::SetAppDataFolder(m_dir / L"AppData");
        m_modules = GetModuleDataFolder(true);
        ASSERT_FALSE(m_modules.empty());
        m_photo = m_modules + L"\\Photo";
        ASSERT_TRUE(ts::MakeDirs(m_photo));
        m_cache = GetPhotoCacheFolder();
        ASSERT_EQ(m_photo + L"\\Cache\\", m_cache);
        m_pictures = m_dir / L"Pictures";
        ASSERT_TRUE(ts::MakeDirs(m_pictures));
    }
    // The override is not part of the fixture object, so it has to be taken back here or it would
    // carry over into the next test.
    void TearDown() override { testhooks::SetAppDataFolder(L""); }

    // Saves a blank 24-bit image under m_pictures and returns its full path. The encoder follows
    // the mime argument and not the extension, so a name ending in .png needs image/png passed as
    // well. An existing file of that name is replaced, which is how a test changes a picture.
    // Failures use EXPECT because ASSERT cannot be used in a function that returns a value.
    std::wstring Picture(const std::wstring& name, UINT width, UINT height = 100, const wchar_t* mime = L"image/jpeg")
    {
        const std::wstring path = m_pictures + L"\\" + name;
        Gdiplus::Bitmap bitmap(static_cast<INT>(width), static_cast<INT>(height), PixelFormat24bppRGB);
        CLSID clsid{};
        EXPECT_GE(GetEncoderClsid(mime, &clsid), 0);
        EXPECT_EQ(Gdiplus::Ok, bitmap.Save(path.c_str(), &clsid, nullptr)) << ts::Utf8(path);
        return path;
    }
    std::wstring Data() const { return m_photo + L"\\data.xml"; }
    // Gives all layouts the same interval. The default of 20 is one that Load accepts, so tests
    // that are not about intervals get a valid document.
    static std::string Layouts(int interval = 20)
    {
        std::string xml;
        for (const wchar_t* name : PhotoLayoutNames) {
            xml += "<" + ts::Utf8(name) + "><slideshow>true</slideshow><interval>" + std::to_string(interval) +
                   "</interval></" + ts::Utf8(name) + ">";
        }
        return xml;
    }
    // Replaces the whole document without taking the photo data lock; a caller that plays a second
    // program takes the lock itself. With no formats given, the file_format attribute is left out
    // instead of being written empty.
    void WriteData(const std::string& contents, const std::string& formats = "", const std::string& layouts = "")
    {
        const std::string attr = formats.empty() ? "" : " file_format=\"" + formats + "\"";
        ASSERT_TRUE(ts::WriteFileBytes(Data(), "<conf_data><main layout=\"BoardLayout\">" +
                                                   (layouts.empty() ? Layouts() : layouts) + "<contents" + attr + ">" +
                                                   contents + "</contents></main></conf_data>"));
    }
    // The path goes in without XML escaping, so picture names must not contain & or <.
    static std::string FileXml(const std::wstring& path) { return "<file>" + ts::Utf8(path) + "</file>"; }
    // One pass of the board's worker.
    void Pass()
    {
        // A new object for each pass matters: CPhotoData remembers a resize that failed for a
        // passing cause, and a reused one would not try that picture again.
        CPhotoData data;
        data.m_bOwnsAll = 1;
        ASSERT_EQ(1, data.Load(Data(), 1));
        data.PrepareAll(nullptr);
        data.MergeAndSave(Data());
    }
    // One file or folder element as it stands in data.xml. For a folder, text is its path
    // attribute. For a file, text is the image to show, which is the cached copy if there is one
    // and the picture itself otherwise.
    struct Entry {
        std::wstring kind, text, src;
        // Tells apart three states of a file: no src means not prepared yet, an empty src means
        // prepared with no copy needed, and a filled src names the picture from which the copy in
        // text was made.
        bool hasSrc;
        std::wstring folder; // the folder of a folder's file
    };
    // Rereads data.xml from disk, so tests see what was saved and not what a CPhotoData holds in
    // memory. A document that does not load is reported as a failure and gives an empty list.
    std::vector<Entry> Entries() const
    {
        // Declared before the document and node pointers so that it is destroyed after them; COM
        // must still be initialised when they are released.
        fw::ScopedCoInit com;
        CXmlDoc doc;
        std::vector<Entry> entries;
        if (doc.LoadFile(Data()) != S_OK) {
            ADD_FAILURE() << "data.xml does not load";
            return entries;
        }
        fw::ComPtr<IXMLDOMNodeList> nodes;
        long count = 0;
        // The union of both paths comes back in document order, so the files of a folder directly
        // follow the folder's own entry. Tests index into the list on that basis.
        if (SelectXmlNodes(doc.Get(), L"/conf_data/main/contents/* | /conf_data/main/contents/folder/file", nodes) !=
                S_OK ||
            FAILED(nodes->get_length(&count))) {
            return entries;
        }
        for (long i = 0; i < count; ++i) {
            fw::ComPtr<IXMLDOMNode> node;
            (void)nodes->get_item(i, node.Put());
            fw::ComPtr<IXMLDOMElement> element;
            node->QueryInterface(kIidXmlDomElement, element.PutVoid());
            fw::ScopedBstr name;
            node->get_nodeName(name.Put());
            Entry entry{name.Get(), L"", L"", false, L""};
            if (entry.kind == L"folder") {
                GetXmlAttribute(element.Get(), L"path", entry.text);
            } else {
                (void)GetXmlNodeText(node.Get(), entry.text);
                entry.hasSrc = GetXmlAttribute(element.Get(), L"src", entry.src);
                // For a file listed directly, the parent is the contents element, which is written
                // without a path attribute, so folder stays empty and marks the entry as not
                // belonging to a folder.
                fw::ComPtr<IXMLDOMNode> parent;
                node->get_parentNode(parent.Put());
                fw::ComPtr<IXMLDOMElement> parentElement;
                parent->QueryInterface(kIidXmlDomElement, parentElement.PutVoid());
                GetXmlAttribute(parentElement.Get(), L"path", entry.folder);
            }
            entries.push_back(entry);
        }
        return entries;
    }
    bool IsCopy(const std::wstring& path) const
    {
        // The 2 is the length of PF, so the path must begin with the cache folder followed by PF.
        // The file must also exist, so a document that names a deleted copy does not pass.
        return path.compare(0, m_cache.size() + 2, m_cache + L"PF") == 0 && ts::Exists(path);
    }
    // Matches src as well as text, so a picture is found whether or not it has been given a copy.
    // The first match wins and the comparison is exact, including letter case. On a miss the test
    // fails, found is left untouched and an empty string is returned.
    std::wstring Find(const std::vector<Entry>& entries, const std::wstring& picture, Entry& found) const
    {
        for (const auto& e : entries) {
            if (e.kind == L"file" && (e.src == picture || e.text == picture)) {
                found = e;
                return e.text;
            }
        }
        ADD_FAILURE() << "no entry for " << ts::Utf8(picture);
        return L"";
    }

    // Directories are skipped, which also leaves out the . and .. entries. A folder that cannot be
    // searched counts as 0.
    int CacheFileCount() const
    {
        int files = 0;
        WIN32_FIND_DATAW found;
        HANDLE search = ::FindFirstFileW((m_cache + L"*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                files += (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
            } while (::FindNextFileW(search, &found));
            ::FindClose(search);
        }
        return files;
    }

    static ULONG_PTR s_token;
    fw::ScopedCoInit m_com;
    ts::TempDir m_dir;
    std::wstring m_modules, m_photo, m_cache, m_pictures;
};

ULONG_PTR PhotoDataTest::s_token = 0;

TEST_F(PhotoDataTest, DisplayNamesOfTheList)
{
    struct Case {
        std::wstring path, name;
    } cases[] = {
        {L"C:\\Pictures\\holiday.2005.jpg", L"holiday.2005"},
        {L"C:\\Pictures\\.hidden", L".hidden"},
        {L"C:\\My.Pictures\\scan", L"scan"},
        {L"photo.jpg", L"photo.jpg"},
    };
    // The name loses its last extension but keeps earlier dots, so holiday.2005.jpg becomes
    // holiday.2005. A leading dot does not start an extension, a dot in a folder name is ignored,
    // and a path without any folder comes back whole.
    for (const auto& c : cases) {
        CFileElement file(c.path);
        std::wstring name;
        file.GetDisplayName(name);
        EXPECT_EQ(c.name, name) << ts::Utf8(c.path);
        EXPECT_EQ(0x8824u, file.GetStyle());
    }
    // A prepared picture is named after its source, not after its copy.
    CFileElement copied(L"C:\\Cache\\PF1A.tmp");
    copied.m_pSource = L"C:\\Pictures\\harbour.jpg";
    std::wstring name;
    copied.GetDisplayName(name);
    EXPECT_EQ(L"harbour", name);
    CFolderElement folder(L"C:\\Pictures\\Summer");
    folder.GetDisplayName(name);
    EXPECT_EQ(L"C:\\Pictures\\Summer", name);
    EXPECT_EQ(0x4024u, folder.GetStyle());
}

TEST_F(PhotoDataTest, SameItemIsAFileAgainstAFileOrAFolderAgainstAFolder)
{
    // File and folder get the same path on purpose, so that nothing but their kind can make them
    // differ. The other pair differs in letter case alone, which Windows paths ignore.
    CFileElement file(L"C:\\Pictures\\Summer");
    CFolderElement folder(L"C:\\Pictures\\Summer");
    CFileElement other(L"c:\\pictures\\SUMMER");
    CFolderElement otherFolder(L"C:\\PICTURES\\summer");
    EXPECT_FALSE(file.IsSameItem(folder));
    EXPECT_FALSE(folder.IsSameItem(file));
    EXPECT_TRUE(file.IsSameItem(other));
    EXPECT_TRUE(folder.IsSameItem(otherFolder));
    // A copy is the same item as the picture it was made from.
    CFileElement copied(m_cache + L"PF1.tmp");
    // With a source set, identity comes from the source; the PF1.tmp path in the cache would match
    // nothing.
    copied.m_pSource = L"C:\\Pictures\\Summer";
    EXPECT_TRUE(copied.IsSameItem(file));
}

TEST_F(PhotoDataTest, LargePicturesGetACopyOnceSmallAndBrokenOnesNone)
{
    const std::wstring large = Picture(L"large.jpg", 2000, 1500);
    const std::wstring small = Picture(L"small.jpg", 800);
    const std::wstring png = Picture(L"wide.png", 1600, 100, L"image/png");
    const std::wstring gif = Picture(L"small.gif", 300, 100, L"image/gif");
    const std::wstring corrupt = m_pictures + L"\\corrupt.jpg";
    // The bytes open like a JPEG but no image follows, so the picture is listed and fails when it
    // is decoded.
    ASSERT_TRUE(ts::WriteFileBytes(corrupt, std::string("\xFF\xD8\xFF this is no picture")));
    WriteData(FileXml(large) + FileXml(small) + FileXml(png) + FileXml(gif) + FileXml(corrupt));

    Pass();
    auto entries = Entries();
    ASSERT_EQ(5u, entries.size());
    Entry e;
    const std::wstring largeCopy = Find(entries, large, e);
    EXPECT_TRUE(e.hasSrc && e.src == large && IsCopy(largeCopy)) << ts::Utf8(largeCopy);
    const std::wstring pngCopy = Find(entries, png, e);
    EXPECT_TRUE(e.hasSrc && e.src == png && IsCopy(pngCopy)) << ts::Utf8(pngCopy);
    // These need no copy or can never have one. The empty src records that this is settled, which
    // keeps later passes from decoding them again.
    for (const auto& picture : {small, gif, corrupt}) {
        EXPECT_EQ(picture, Find(entries, picture, e));
        EXPECT_TRUE(e.hasSrc && e.src.empty()) << ts::Utf8(picture);
    }
    // The copy is the screen-sized JPEG.
    Gdiplus::Bitmap copy(largeCopy.c_str());
    // The wider side is brought down to 1280 and the height follows in proportion: 1500 * 1280 /
    // 2000 = 960.
    EXPECT_EQ(1280u, copy.GetWidth());
    EXPECT_EQ(960u, copy.GetHeight());

    // The second pass finds everything prepared: the document and the cache stay as they are.
    const std::string first = ts::ReadFileOr(Data());
    Pass();
    // Compares the whole text, so a pass that made fresh copies under new names would show up here
    // even if the entries looked equivalent.
    EXPECT_EQ(first, ts::ReadFileOr(Data()));
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((m_cache + L"*").c_str(), &found);
    int files = 0;
    do {
        files += (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    // One copy for large.jpg and one for wide.png, both wider than 1280.
    EXPECT_EQ(2, files);
}

TEST_F(PhotoDataTest, TheWrittenDocumentHasTheIndentedLayout)
{
    const std::wstring small = Picture(L"small.jpg", 640);
    // The folder is the one that holds small.jpg, so the picture is expected twice: once on its
    // own and once inside the folder element.
    WriteData(FileXml(small) + "<folder path=\"" + ts::Utf8(m_pictures) + "\"/>");
    Pass();
    std::string text = ts::ReadFileOr(Data());
    // MSXML3 may write the line breaks as line feeds alone.
    std::string lf;
    // Dropping the carriage returns lets one expected text serve for both kinds of line break.
    for (char c : text) {
        if (c != '\r') {
            lf += c;
        }
    }
    const std::string pictures = ts::Utf8(m_pictures);
    std::string expected = "<conf_data>\n\t<main layout=\"BoardLayout\">\n";
    for (const wchar_t* name : PhotoLayoutNames) {
        const std::string n = ts::Utf8(name);
        expected +=
            "\t\t<" + n + ">\n\t\t\t<slideshow>true</slideshow>\n\t\t\t<interval>20</interval>\n\t\t</" + n + ">\n";
    }
    expected += "\t\t<contents>\n\t\t\t<file src=\"\">" + ts::Utf8(small) + "</file>\n\t\t\t<folder path=\"" +
                pictures + "\">\n\t\t\t\t<file src=\"\">" + ts::Utf8(small) +
                "</file>\n\t\t\t</folder>\n\t\t</contents>\n\t</main>\n"
                "</conf_data>";
    // Compares just the leading part, so a line break after the closing tag does not matter.
    EXPECT_EQ(expected, lf.substr(0, expected.size())) << text;
}

TEST_F(PhotoDataTest, AFolderRescanDropsRemovedPicturesAndKeepsWhatAStoppedScanDidNotReach)
{
    std::wstring folder = m_dir / L"Album";
    ASSERT_TRUE(ts::MakeDirs(folder + L"\\Sub"));
    // Picture writes into m_pictures, so the album takes its place while the files are made. The
    // second swap puts both names back, after which folder is the album again.
    std::swap(folder, m_pictures);
    const std::wstring a = Picture(L"a.jpg", 1600);
    const std::wstring b = Picture(L"b.jpeg", 1500);
    Picture(L"c.png", 1600, 100, L"image/png");
    Picture(L"d.gif", 1600, 100, L"image/gif");
    Picture(L"Sub\\e.jpg", 1600);
    std::swap(folder, m_pictures);

    CPhotoData data;
    CFolderElement album(folder);
    album.Prepare(nullptr, data);
    // Five pictures were made and two are expected: the scan here takes up .jpg and .jpeg, but not
    // the PNG, the GIF or the picture in the subfolder, although all of them are wide enough for a
    // copy.
    ASSERT_EQ(2u, album.m_files.size());
    EXPECT_EQ(a, *album.m_files[0]->m_pSource);
    EXPECT_EQ(b, *album.m_files[1]->m_pSource);
    const std::wstring copyA = album.m_files[0]->m_strPath;
    EXPECT_TRUE(IsCopy(copyA) && IsCopy(album.m_files[1]->m_strPath));

    ASSERT_TRUE(::DeleteFileW(a.c_str()));
    // A stopped scan reaches nothing: both pictures keep their elements and copies.
    StopFlag stop{true};
    album.Prepare(&stop, data);
    ASSERT_EQ(2u, album.m_files.size());
    EXPECT_TRUE(ts::Exists(copyA));
    // The whole scan drops the removed picture with its copy; the other keeps its copy.
    const std::wstring copyB = album.m_files[1]->m_strPath;
    album.Prepare(nullptr, data);
    ASSERT_EQ(1u, album.m_files.size());
    EXPECT_EQ(b, *album.m_files[0]->m_pSource);
    // An unchanged path shows that the remaining element was carried over and not prepared afresh
    // under another name.
    EXPECT_EQ(copyB, album.m_files[0]->m_strPath);
    EXPECT_FALSE(ts::Exists(copyA));
}

TEST_F(PhotoDataTest, AnIntervalOutOfRangeChangesNothing)
{
    const std::wstring large = Picture(L"large.jpg", 2000);
    const std::wstring garbage = m_cache + L"PF77.tmp";
    // Both values are refused, while 30 in the other layouts is accepted. The inner loop moves the
    // bad value through the layouts, so a check that skipped one of them would fail here.
    for (int interval : {9, 61}) {
        for (int layout = 0; layout < kPhotoLayoutCount; ++layout) {
            std::string layouts;
            for (int i = 0; i < kPhotoLayoutCount; ++i) {
                const std::string n = ts::Utf8(PhotoLayoutNames[i]);
                layouts += "<" + n + "><slideshow>true</slideshow><interval>" +
                           std::to_string(i == layout ? interval : 30) + "</interval></" + n + ">";
            }
            // Load deletes listed garbage from the cache when it accepts a document. Written anew
            // each round, this file shows that a refused document is left alone before any such
            // step.
            ASSERT_TRUE(ts::WriteFileBytes(garbage, "old copy"));
            WriteData(FileXml(large) + "<garbage>" + ts::Utf8(garbage) + "</garbage>", "", layouts);
            const std::string before = ts::ReadFileOr(Data());
            CPhotoData data;
            data.m_bOwnsAll = 1;
            // A refusal is total: no elements are taken over, the document is not rewritten and
            // the garbage file stays.
            EXPECT_EQ(0, data.Load(Data(), 1)) << interval << " in " << layout;
            EXPECT_TRUE(data.m_elements.empty());
            EXPECT_EQ(before, ts::ReadFileOr(Data()));
            EXPECT_TRUE(ts::Exists(garbage));
        }
    }
}

TEST_F(PhotoDataTest, FileFormatFlagsAreWrittenBackAsRecognised)
{
    struct Case {
        const char* written;
        const wchar_t* back; // null: no attribute
    } cases[] = {{"GIF", L"gif"},          {"png,GIF", L"gif,png"}, {"PNG", L"png"},     {" gif", nullptr},
                 {"gif,,png", L"gif,png"}, {"bmp", nullptr},        {"Png,tiff", L"png"}};
    // Names are split at commas and matched without regard to case, but not trimmed, so " gif" is
    // unknown. Empty and unknown parts are dropped and the rest is written in a fixed order:
    // "png,GIF" comes back as "gif,png". If nothing is recognised, the attribute disappears.
    for (const auto& c : cases) {
        WriteData("", c.written);
        Pass();
        fw::ScopedCoInit com;
        CXmlDoc doc;
        ASSERT_EQ(S_OK, doc.LoadFile(Data()));
        fw::ComPtr<IXMLDOMNode> contents;
        ASSERT_EQ(S_OK, SelectXmlNode(doc.Get(), L"/conf_data/main/contents", contents));
        fw::ComPtr<IXMLDOMElement> element;
        contents->QueryInterface(kIidXmlDomElement, element.PutVoid());
        std::wstring value;
        EXPECT_EQ(c.back != nullptr, GetXmlAttribute(element.Get(), L"file_format", value)) << c.written;
        EXPECT_EQ(c.back ? c.back : L"", value) << c.written;
    }
}

TEST_F(PhotoDataTest, PicturesRemovedOrAddedUnderTheLockWhileAPassRunsAreMerged)
{
    const std::wstring kept = Picture(L"kept.jpg", 2000);
    const std::wstring removed = Picture(L"removed.jpg", 2000);
    const std::wstring added = Picture(L"added.jpg", 2000);
    WriteData(FileXml(kept) + FileXml(removed));

    CPhotoData data;
    data.m_bOwnsAll = 1;
    ASSERT_EQ(1, data.Load(Data(), 1));
    data.PrepareAll(nullptr);
    std::vector<std::wstring> copies;
    // The copies are gathered in list order, so copies[0] belongs to kept.jpg and copies[1] to
    // removed.jpg.
    for (auto* element : data.m_elements) {
        element->CollectCacheFiles(copies);
    }
    ASSERT_EQ(2u, copies.size());

    // The settings program saves meanwhile, holding the same lock: one picture out, one in.
    std::thread settings([&] {
        CNamedMutexGuard lock(kPhotoDataMutexName, 10000);
        ASSERT_TRUE(lock.Held());
        WriteData(FileXml(added) + FileXml(kept));
    });
    // Joined before the merge, so the lock is free again and the result does not depend on timing.
    settings.join();
    data.MergeAndSave(Data());

    auto entries = Entries();
    ASSERT_EQ(2u, entries.size());
    // The document's order and membership as reread; the kept picture carries this pass's copy, the added
    // one is written as read, for the next pass.
    EXPECT_EQ(added, entries[0].text);
    // The merge does no preparing of its own. A picture that appeared after PrepareAll has no src
    // yet and is left for a later pass.
    EXPECT_FALSE(entries[0].hasSrc);
    EXPECT_EQ(kept, entries[1].src);
    EXPECT_EQ(copies[0], entries[1].text);
    EXPECT_TRUE(ts::Exists(copies[0]));
    // No entry of the reread document shows this copy any more, so the merge deletes it along with
    // the dropped element.
    EXPECT_FALSE(ts::Exists(copies[1]));

    // While another holder keeps the lock, the merge waits its bound and writes nothing.
    const std::string before = ts::ReadFileOr(Data());
    {
        ts::MutexHolder holder(kPhotoDataMutexName);
        ASSERT_TRUE(holder.Held());
        // Shortens the wait for the lock, which both Load and MergeAndSave below have to sit out
        // in full.
        testhooks::ScopedNamedMutexBound shortWait(200);
        CPhotoData again;
        again.m_bOwnsAll = 1;
        // Load needs the lock too and reports 0 when it cannot get it within the bound.
        EXPECT_EQ(0, again.Load(Data(), 1));
        data.MergeAndSave(Data());
    }
    EXPECT_EQ(before, ts::ReadFileOr(Data()));
}

TEST_F(PhotoDataTest, GarbageIsDeletedOnlyInTheCacheFolder)
{
    const std::wstring elsewhere = m_dir / L"Elsewhere";
    ASSERT_TRUE(ts::MakeDirs(elsewhere));
    for (const wchar_t* name : {L"PF1.tmp", L"PF2.tmp"}) {
        ASSERT_TRUE(ts::WriteFileBytes(elsewhere + L"\\" + name, "theirs"));
        ASSERT_TRUE(ts::WriteFileBytes(m_cache + name, "ours"));
    }
    ASSERT_TRUE(ts::WriteFileBytes(m_photo + L"\\keep.txt", "outside the cache"));
    // The folder part of a garbage entry is disregarded and its file name is looked up in the
    // cache, with either kind of slash. So D:/Other/PF2.tmp removes PF2.tmp from the cache and
    // nothing elsewhere. The last three entries try to leave the cache folder by climbing up or
    // through a drive prefix.
    WriteData("<garbage>" + ts::Utf8(elsewhere) +
              "\\PF1.tmp</garbage><garbage>D:/Other/PF2.tmp</garbage>"
              "<garbage>..</garbage><garbage>Cache\\..\\..\\Photo\\keep.txt</garbage>"
              "<garbage>C:keep.txt</garbage>");
    CPhotoData data;
    data.m_bOwnsAll = 1;
    ASSERT_EQ(1, data.Load(Data(), 1));
    EXPECT_FALSE(ts::Exists(m_cache + L"PF1.tmp"));
    EXPECT_FALSE(ts::Exists(m_cache + L"PF2.tmp"));
    EXPECT_TRUE(ts::Exists(elsewhere + L"\\PF1.tmp"));
    EXPECT_TRUE(ts::Exists(elsewhere + L"\\PF2.tmp"));
    EXPECT_TRUE(ts::Exists(m_photo + L"\\keep.txt"));
    EXPECT_TRUE(ts::Exists(m_photo));
    // Every entry is gone from the document.
    EXPECT_EQ(std::string::npos, ts::ReadFileOr(Data()).find("garbage"));
}

TEST_F(PhotoDataTest, PicturesOnAnAbsentDriveOrWithADeletedCopyStayInTheList)
{
    // No drive Q: in the test prefix.
    ASSERT_EQ(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesW(L"Q:\\"));
    const std::wstring away = L"Q:\\Pictures\\away.jpg";
    const std::wstring gone = Picture(L"gone.jpg", 2000);
    const std::wstring copied = Picture(L"copied.jpg", 2000);
    const std::wstring missingCopy = m_cache + L"PFDEAD.tmp";
    // Deleted after its creation, on a drive that is present. That is what separates this case
    // from the absent drive.
    ASSERT_TRUE(::DeleteFileW(gone.c_str()));
    // Four entries go in: away.jpg without a copy, away.jpg with a copy that is not in the cache,
    // the deleted gone.jpg, and copied.jpg whose copy is missing. Three come out, gone.jpg being
    // the one that falls away.
    WriteData(FileXml(away) + "<file src=\"" + ts::Utf8(away) + "\">" + ts::Utf8(m_cache) + "PF9.tmp</file>" +
              FileXml(gone) + "<file src=\"" + ts::Utf8(copied) + "\">" + ts::Utf8(missingCopy) + "</file>");
    Pass();
    auto entries = Entries();
    ASSERT_EQ(3u, entries.size());
    // Away for now: kept as they were, to be prepared once the drive is back.
    EXPECT_EQ(away, entries[0].text);
    EXPECT_FALSE(entries[0].hasSrc);
    EXPECT_EQ(away, entries[1].src);
    // The picture deleted from a drive that is there goes; the one whose copy was deleted gets a new copy.
    EXPECT_EQ(copied, entries[2].src);
    EXPECT_TRUE(IsCopy(entries[2].text)) << ts::Utf8(entries[2].text);
}

TEST_F(PhotoDataTest, AResizeThatFailsForAPassingCauseIsTriedAgain)
{
    const std::wstring large = Picture(L"large.jpg", 2000);
    CPhotoData pass;
    CFileElement file(large);
    {
        // Another program holds the picture open without sharing it.
        fw::UniqueHandle locked(::CreateFileW(large.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(locked);
        file.Prepare(nullptr, pass);
        // Without a source the element counts as unprepared and goes on showing the original.
        // Marking it as needing no copy would be wrong, since the cause may pass.
        EXPECT_FALSE(file.m_pSource.has_value());
        EXPECT_EQ(large, file.m_strPath);
    }
    // Not again in the same pass (its other entries wait too); the next pass makes the copy.
    CFileElement sameImage(large);
    // The file can be opened again by now, so what holds this element back is the failure
    // remembered in pass.
    sameImage.Prepare(nullptr, pass);
    EXPECT_FALSE(sameImage.m_pSource.has_value());
    CPhotoData nextPass;
    file.Prepare(nullptr, nextPass);
    ASSERT_TRUE(file.m_pSource.has_value());
    EXPECT_EQ(large, *file.m_pSource);
    EXPECT_TRUE(IsCopy(file.m_strPath));
}

TEST_F(PhotoDataTest, WithoutAPhotoFolderNothingIsPutAtTheDriveRoot)
{
    const std::wstring large = Picture(L"large.jpg", 2000);
    // With no such folder there is no cache path. A file name joined to an empty path would land
    // in the root of the current drive, and the rest of the test watches for that.
    testhooks::SetAppDataFolder(m_dir / L"NoSuchAppData");
    EXPECT_EQ(L"", GetPhotoCacheFolder());
    // Folds two checks into one number: the PF files in the drive root, plus 1000 if a Cache
    // folder exists there. Comparing it before and after allows for files that were there already.
    auto rootCopies = [] {
        int n = 0;
        WIN32_FIND_DATAW found;
        HANDLE search = ::FindFirstFileW(L"\\PF*", &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                ++n;
            } while (::FindNextFileW(search, &found));
            ::FindClose(search);
        }
        return n + (ts::Exists(L"\\Cache") ? 1000 : 0);
    };
    const int before = rootCopies();
    CPhotoData data;
    CFileElement file(large);
    file.Prepare(nullptr, data);
    // Not prepared: tried again when the folder is there.
    EXPECT_FALSE(file.m_pSource.has_value());
    EXPECT_EQ(before, rootCopies());
    // Garbage is not looked for anywhere else either.
    const std::wstring other = m_dir / L"other.xml";
    ASSERT_TRUE(ts::WriteFileBytes(other, "<conf_data><main>" + Layouts() +
                                              "<contents><garbage>PF1.tmp</garbage>"
                                              "</contents></main></conf_data>"));
    ASSERT_EQ(1, data.Load(other, 1));
    EXPECT_EQ(before, rootCopies());
    // Without a cache folder the garbage cannot be dealt with, so its entry stays in the document
    // for a later load.
    EXPECT_NE(std::string::npos, ts::ReadFileOr(other).find("garbage"));
}

// Counts the decodes the photo worker asks for, by source picture; a source named in s_tooLarge does not fit.
class CountedResize {
public:
    // The hook and the counters are static, so one object at a time may exist. It must live across
    // all passes whose decodes are to be added up.
    CountedResize() { testhooks::SetPhotoResize(Resize); }
    // Puts the normal resize back and clears the static state; otherwise counts and the refused
    // picture would leak into the next test.
    ~CountedResize()
    {
        testhooks::SetPhotoResize(nullptr);
        s_counts.clear();
        s_tooLarge.clear();
    }
    // Looking up a picture that was never decoded adds it with a count of 0, so no separate check
    // is needed. The key treats spellings that differ in letter case as one picture.
    static int Count(const std::wstring& source) { return s_counts[PhotoPathKey(source)]; }

    static std::map<std::wstring, int> s_counts;
    static std::wstring s_tooLarge;

private:
    static ResizeOutcome Resize(const std::wstring& source, const std::wstring& target, int overwrite, UINT bound)
    {
        // Counted before the outcome is decided, so refused attempts are included.
        ++s_counts[PhotoPathKey(source)];
        return SamePhotoPath(source, s_tooLarge) ? ResizeOutcome::kTooLarge
                                                 : ResizeImageFileOutcome(source, target, overwrite, bound);
    }
};
std::map<std::wstring, int> CountedResize::s_counts;
std::wstring CountedResize::s_tooLarge;

TEST_F(PhotoDataTest, EntriesOfOnePictureShareOneCopyMadeOnce)
{
    CountedResize resize;
    const std::wstring large = Picture(L"large.jpg", 1400, 10);
    const std::wstring small = Picture(L"small.jpg", 200, 10);
    // The same file spelled in capitals: Windows opens it either way, so it must not be given a
    // copy of its own.
    std::wstring shouted = large;
    for (auto& c : shouted) {
        c = static_cast<wchar_t>(std::towupper(c));
    }
    // The pictures many times over, in other letter case, and again through their folder.
    std::string contents;
    for (int i = 0; i < 40; ++i) {
        contents += FileXml(large) + FileXml(small);
    }
    contents += FileXml(shouted) + "<folder path=\"" + ts::Utf8(m_pictures) + "\"/>";
    WriteData(contents);

    Pass();
    // The 42 entries for this picture, 40 plain, one in capitals and one through the folder, cost
    // one decode between them.
    EXPECT_EQ(1, CountedResize::Count(large));
    // The finding that no copy is needed is shared as well, not just the copy.
    EXPECT_EQ(1, CountedResize::Count(small));
    EXPECT_EQ(1, CacheFileCount());
    auto entries = Entries();
    ASSERT_EQ(84u, entries.size()); // 81 files, the folder and its two pictures
    std::wstring copy;
    for (const auto& e : entries) {
        if (e.kind != L"file") {
            continue;
        }
        ASSERT_TRUE(e.hasSrc) << ts::Utf8(e.text);
        // Compared as paths and not as strings, since one entry was listed in capitals.
        if (SamePhotoPath(e.src, large)) {
            // The first entry sets the copy and the later ones have to name the same file.
            copy = copy.empty() ? e.text : copy;
            EXPECT_EQ(copy, e.text);
        } else {
            EXPECT_EQ(L"", e.src);
            EXPECT_EQ(small, e.text);
        }
    }
    EXPECT_TRUE(IsCopy(copy)) << ts::Utf8(copy);

    // An entry added later takes the copy that the document names, without a decode.
    WriteData(FileXml(large) + "<file src=\"" + ts::Utf8(large) + "\">" + ts::Utf8(copy) + "</file>" + FileXml(small) +
              "<file src=\"\">" + ts::Utf8(small) + "</file>");
    Pass();
    // The counters have run on since the start of the test, so 1 means that this pass added no
    // decode.
    EXPECT_EQ(1, CountedResize::Count(large));
    EXPECT_EQ(1, CountedResize::Count(small));
    entries = Entries();
    ASSERT_EQ(4u, entries.size());
    EXPECT_EQ(large, entries[0].src);
    EXPECT_EQ(copy, entries[0].text);
    // The plain entry for small.jpg ends up marked as needing no copy, like the entry that already
    // said so.
    EXPECT_TRUE(entries[2].hasSrc && entries[2].src.empty());
}

TEST_F(PhotoDataTest, ASharedCopyStaysWhileAnEntryStillShowsIt)
{
    const std::wstring large = Picture(L"large.jpg", 1400, 10);
    WriteData(FileXml(large) + FileXml(large));
    CPhotoData data;
    data.m_bOwnsAll = 1;
    ASSERT_EQ(1, data.Load(Data(), 1));
    data.PrepareAll(nullptr);
    // The settings program takes one of the two entries out while the pass runs.
    WriteData(FileXml(large));
    // One of the two elements is dropped here. Its copy may be deleted only if no remaining entry
    // uses it, and the other one does.
    data.MergeAndSave(Data());
    auto entries = Entries();
    ASSERT_EQ(1u, entries.size());
    const std::wstring copy = entries[0].text;
    EXPECT_TRUE(IsCopy(copy)) << ts::Utf8(copy);

    // Then it lists that entry's copy as garbage while the other entry still shows it.
    const std::string shown = "<file src=\"" + ts::Utf8(large) + "\">" + ts::Utf8(copy) + "</file>";
    // An entry in use outranks the garbage list, so the copy has to survive although it is listed
    // for deletion.
    WriteData(shown + "<garbage>" + ts::Utf8(copy) + "</garbage>");
    Pass();
    entries = Entries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(copy, entries[0].text);
    EXPECT_TRUE(IsCopy(copy));
    // The last entry gone, its copy goes.
    WriteData("<garbage>" + ts::Utf8(copy) + "</garbage>");
    Pass();
    EXPECT_FALSE(ts::Exists(copy));
}

TEST_F(PhotoDataTest, APictureThatDoesNotFitIsDecodedAgainOnlyOnceItChanges)
{
    CountedResize resize;
    const std::wstring tall = Picture(L"tall.png", 1300, 10, L"image/png");
    CountedResize::s_tooLarge = tall;
    WriteData(FileXml(tall) + FileXml(tall) + FileXml(tall));
    // Three entries over three passes give nine occasions to decode, yet one is expected. As Pass
    // builds a new CPhotoData each time, the refusal has to be remembered beyond that object.
    for (int pass = 0; pass < 3; ++pass) {
        Pass();
    }
    EXPECT_EQ(1, CountedResize::Count(tall));
    EXPECT_EQ(0, CacheFileCount());
    // Shown as it is, and not marked as needing no copy: it is tried again once it changes.
    for (const auto& e : Entries()) {
        EXPECT_EQ(tall, e.text);
        EXPECT_FALSE(e.hasSrc);
    }
    // Writes a different image to the same path. One of the two passes that follow decodes it,
    // bringing the count to 2, and the other finds it unchanged.
    Picture(L"tall.png", 1300, 20, L"image/png");
    Pass();
    Pass();
    EXPECT_EQ(2, CountedResize::Count(tall));
    // Once it fits, its entries share one copy.
    CountedResize::s_tooLarge.clear();
    // The picture has to change again as well: lifting the limit alone would leave the remembered
    // refusal in force. This third decode succeeds and makes the single copy.
    Picture(L"tall.png", 1300, 30, L"image/png");
    Pass();
    EXPECT_EQ(3, CountedResize::Count(tall));
    EXPECT_EQ(1, CacheFileCount());
}

} // namespace
