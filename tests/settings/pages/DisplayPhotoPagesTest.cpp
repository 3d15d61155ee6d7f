// The display and photo pages: the background list file and the core's background setting; the photo list,
// its garbage and change rules, the document it writes under the photo lock, and the slideshow dialog's edit.
#include "settings/BackgroundFiles.h"
#include "settings/BackgroundList.h"
#include "settings/CWDisplay.h"
#include "settings/CWPhotoModule.h"
#include "settings/OrvelSettingApp.h"
#include "PageHost.h"
#include "base/XmlDoc.h"
#include "framework/WinApp.h"
#include "modules/photo/FileElement.h"

#include <gdiplus.h>

#include <functional>

namespace {

// Built from the iterators, not from a C string, because the encoded list holds zero bytes.
std::string Bytes(const ByteBuffer& buffer)
{
    return std::string(buffer.begin(), buffer.end());
}

class DisplayPageTest : public PageTest {
protected:
    void SetUp() override
    {
        PageTest::SetUp();
        // The page's preview hosts a movie control, so control hosting has to be enabled before a
        // page is created.
        fw::CWinApp::EnableActiveXControls();
        m_modules = m_dir / L"Norvane Corporation\\Pellux Daytide\\Modules";
        ASSERT_TRUE(ts::MakeDirs(m_modules));
        // One byte is enough content: the page picks files by extension and existence. The capital
        // JPEG tests the extension check, and d.png is there to be refused.
        for (const wchar_t* name : {L"a.jpg", L"b.JPEG", L"c.swf", L"d.png"}) {
            ASSERT_TRUE(ts::WriteFileBytes(m_dir / name, "x"));
        }
    }
    // Creating the page reads the background list, so a test has to write bkimglist.dat before it
    // calls this. The settings in data.xml wait for LoadSettings.
    void Open(CCWDisplay& page, const std::string& data)
    {
        ASSERT_TRUE(ts::WriteFileBytes(m_modules + L"\\data.xml", data));
        ASSERT_TRUE(Create(page, L"."));
    }
    std::wstring m_modules;
};

// Reading stops at the first bad entry and keeps the paths before it. A path of 261 units in
// second place also loses the good third one, and a count of 10001 loses the whole list.
TEST_F(DisplayPageTest, ADamagedListShowsWhatCanBeReadAndSavingWritesTheLines)
{
    struct Case {
        const char* name;
        std::vector<std::u16string> paths;
        // The tail of the last case is a length of 16 with no text after it, for a file that
        // claims two paths and holds one. Its size is passed explicitly because the bytes include
        // zeros.
        std::string tail; // appended to the encoded file
        int count;        // 0: the count as encoded
        size_t lines;
    } cases[] = {
        {"whole", {u"C:\\a.jpg", u"C:\\b.swf"}, "", 0, 3},
        {"count 10001", {u"C:\\a.jpg"}, "", 10001, 1},
        {"second path too long", {u"C:\\a.jpg", std::u16string(261, u'x'), u"C:\\c.jpg"}, "", 0, 2},
        {"cut short", {u"C:\\a.jpg"}, std::string("\x10\x00\x00\x00", 4), 2, 2},
    };
    for (const Case& c : cases) {
        // Encode by hand so that the long path is written too.
        std::string file = Bytes(EncodeBackgroundList({}));
        // Keeps the first four bytes of an encoded empty list and drops its count, so that the
        // case can write its own.
        file.resize(4);
        const std::int32_t count = c.count ? c.count : std::int32_t(c.paths.size());
        file.append(reinterpret_cast<const char*>(&count), 4);
        for (const auto& path : c.paths) {
            // The length counts 16-bit units, not bytes: C:\a.jpg is stored as 8, followed by 16
            // bytes.
            const std::int32_t units = std::int32_t(path.size());
            file.append(reinterpret_cast<const char*>(&units), 4);
            file.append(reinterpret_cast<const char*>(path.data()), path.size() * 2);
        }
        ASSERT_TRUE(ts::WriteFileBytes(m_modules + L"\\bkimglist.dat", file + c.tail));
        CCWDisplay page(nullptr, nullptr, nullptr);
        Open(page, "<conf_data><background position=\"zoom\"></background></conf_data>");
        EXPECT_EQ(c.lines - 1, page.Paths().size()) << c.name;
        page.DestroyWindow();
    }
    // Only line 0: an 8-byte file.
    ::DeleteFileW((m_modules + L"\\bkimglist.dat").c_str());
    CCWDisplay page(nullptr, nullptr, nullptr);
    Open(page, "<conf_data><background position=\"zoom\"></background></conf_data>");
    EXPECT_TRUE(page.SaveBackgroundList());
    EXPECT_EQ(8u, ts::ReadFileOr(m_modules + L"\\bkimglist.dat").size());
    page.DestroyWindow();
}

// OK saves the list every time; a file it could not read is not replaced by less unless the user changed the
// list, and a valid list followed by any amount of junk still reads.
TEST_F(DisplayPageTest, OkNeverWritesBackLessThanTheFileHeld)
{
    const std::wstring list = m_modules + L"\\bkimglist.dat";
    std::string valid = Bytes(EncodeBackgroundList({u"C:\\a.jpg", u"C:\\b.swf"}));
    // The list is read by its count, so the 65 MiB behind it must neither refuse the file nor add
    // lines.
    ASSERT_TRUE(ts::WriteFileBytes(list, valid + std::string(65 * 1024 * 1024, 'j')));
    {
        CCWDisplay page(nullptr, nullptr, nullptr);
        Open(page, "<conf_data><background position=\"zoom\"></background></conf_data>");
        EXPECT_EQ((std::vector<std::wstring>{L"C:\\a.jpg", L"C:\\b.swf"}), page.Paths());
        EXPECT_TRUE(page.SaveBackgroundList());
        // Everything the list held was read, so saving may rewrite the file, and the junk is gone.
        EXPECT_EQ(valid, ts::ReadFileOr(list));
        page.DestroyWindow();
    }
    const std::string damaged = "\x01\x02\x03\x04\x05\x06\x07\x08\x09";
    ASSERT_TRUE(ts::WriteFileBytes(list, damaged));
    CCWDisplay page(nullptr, nullptr, nullptr);
    Open(page, "<conf_data><background position=\"zoom\"></background></conf_data>");
    EXPECT_TRUE(page.Paths().empty());
    // Saving reports success although it leaves the file alone: holding back the write is no error
    // for OK.
    EXPECT_TRUE(page.SaveBackgroundList());
    EXPECT_EQ(damaged, ts::ReadFileOr(list));
    // Once the user adds a file the list is the user's, and the next save replaces the unreadable
    // one.
    page.AddChosenFiles({m_dir / L"a.jpg"});
    EXPECT_TRUE(page.SaveBackgroundList());
    std::vector<std::wstring> stored;
    ASSERT_TRUE(ReadBackgroundListFile(list, stored));
    EXPECT_EQ((std::vector<std::wstring>{m_dir / L"a.jpg"}), stored);
    page.DestroyWindow();
}

// The movie draws in its own window inside the preview's host: a right click there shows no menu, and Escape
// there closes the dialog as Cancel.
TEST_F(DisplayPageTest, ThePreviewsFilterHoldsOnTheMoviesOwnWindow)
{
    CCWDisplay page(nullptr, nullptr, nullptr);
    Open(page, "<conf_data><background position=\"zoom\"></background></conf_data>");
    HWND host = page.GetDlgItem(1046);
    ASSERT_NE(nullptr, host);
    // The movie's window is a child of the host, so messages for it carry its own handle and not
    // the host's. The filter has to recognise both.
    HWND movie = ::GetWindow(host, GW_CHILD);
    ASSERT_NE(nullptr, movie) << "the Flash stand-in made no window";
    for (UINT message : {UINT(WM_RBUTTONDOWN), UINT(WM_RBUTTONUP), UINT(WM_CONTEXTMENU)}) {
        MSG msg = {movie, message, 0, MAKELPARAM(5, 5)};
        EXPECT_TRUE(page.PreTranslateMessage(&msg)) << message;
    }
    MSG escape = {movie, WM_KEYUP, VK_ESCAPE, 0};
    EXPECT_TRUE(page.PreTranslateMessage(&escape));
    MSG posted = {};
    // Escape is turned into a command posted to the parent dialog, so it is waiting in the queue
    // here. A bare IDCANCEL in wParam is what a click on Cancel sends.
    EXPECT_TRUE(::PeekMessageW(&posted, m_host.GetSafeHwnd(), WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(WPARAM(IDCANCEL), posted.wParam);
    // Other keys and clicks go to the movie.
    MSG left = {movie, WM_LBUTTONDOWN, 0, MAKELPARAM(5, 5)};
    EXPECT_FALSE(page.PreTranslateMessage(&left));
    page.DestroyWindow();
}

TEST_F(DisplayPageTest, AddLoadAndApply)
{
    CCWDisplay page(nullptr, nullptr, nullptr);
    // The stored name differs in letter case from b.JPEG on disk; the second half of the test
    // relies on that.
    Open(page, "<conf_data><other>kept</other><background position=\"resize\">" + ts::Utf8(m_dir / L"B.jpeg") +
                   "</background></conf_data>");
    ASSERT_TRUE(page.LoadSettings());
    // Nothing listed yet: the stored background selects line 0.
    EXPECT_TRUE(page.Paths().empty());
    EXPECT_EQ(0, ::SendMessageW(page.GetDlgItem(1001), LB_GETCURSEL, 0, 0));
    // Capital extensions pass; a .png, a missing file and an exact duplicate do not; a path in another letter
    // case is another line. Several files stand after the selected line in the reverse of their order.
    page.AddChosenFiles({m_dir / L"a.jpg", m_dir / L"b.JPEG", m_dir / L"d.png", m_dir / L"none.jpg"});
    page.AddChosenFiles({m_dir / L"a.jpg", m_dir / L"A.JPG", m_dir / L"c.swf"});
    EXPECT_EQ((std::vector<std::wstring>{m_dir / L"c.swf", m_dir / L"A.JPG", m_dir / L"b.JPEG", m_dir / L"a.jpg"}),
              page.Paths());
    EXPECT_TRUE(page.SaveBackgroundList());
    std::vector<std::wstring> stored;
    ASSERT_TRUE(ReadBackgroundListFile(m_modules + L"\\bkimglist.dat", stored));
    EXPECT_EQ(page.Paths(), stored);
    page.DestroyWindow();

    // Loaded again: the stored background in another letter case selects its line; unchanged, then Apply
    // keeps the rest of the document.
    CCWDisplay again(nullptr, nullptr, nullptr);
    // Made without Open, which would overwrite data.xml; this page reads the list just saved and
    // the document from the start of the test.
    ASSERT_TRUE(Create(again, L"."));
    ASSERT_TRUE(again.LoadSettings());
    EXPECT_FALSE(again.IsModified());
    ::SendMessageW(again.GetDlgItem(1018), CB_SETCURSEL, 0, 0);
    // The stored position was resize and index 0 is center. CB_SETCURSEL sends no notice to the
    // page, so IsModified has to look at the control itself.
    EXPECT_TRUE(again.IsModified());
    ASSERT_TRUE(again.Apply());
    CXmlDoc doc;
    ASSERT_EQ(S_OK, doc.LoadFile(m_modules + L"\\data.xml"));
    std::wstring other, position, text;
    EXPECT_TRUE(SelectXmlText(doc.Get(), L"/conf_data/other", other));
    EXPECT_EQ(L"kept", other);
    EXPECT_TRUE(SelectXmlText(doc.Get(), L"/conf_data/background/@position", position));
    EXPECT_EQ(L"center", position);
    EXPECT_TRUE(SelectXmlText(doc.Get(), L"/conf_data/background", text));
    // The path is written as the list spells it, not in the letter case of the old document.
    EXPECT_EQ(m_dir / L"b.JPEG", text);
    // A document without a background, or with an unknown position, loads (its other settings are the user's)
    // as the first position without a background; one that does not parse does not load.
    ASSERT_TRUE(
        ts::WriteFileBytes(m_modules + L"\\data.xml", "<conf_data><background position=\"tile\"/></conf_data>"));
    EXPECT_TRUE(again.LoadSettings());
    EXPECT_EQ(0, ::SendMessageW(again.GetDlgItem(1018), CB_GETCURSEL, 0, 0));
    ASSERT_TRUE(ts::WriteFileBytes(m_modules + L"\\data.xml", "<conf_data><locale>gbr</locale></conf_data>"));
    EXPECT_TRUE(again.LoadSettings());
    EXPECT_EQ(0, ::SendMessageW(again.GetDlgItem(1001), LB_GETCURSEL, 0, 0));
    // Cut off inside an open element, so the parser rejects it.
    ASSERT_TRUE(ts::WriteFileBytes(m_modules + L"\\data.xml", "<conf_data><locale>"));
    EXPECT_FALSE(again.LoadSettings());
    again.DestroyWindow();
}

// GDI+ is started once for the whole suite and stopped with the token from startup. Each test gets
// its own Photo folder and four small files.
class PhotoPageTest : public PageTest {
protected:
    static void SetUpTestSuite()
    {
        Gdiplus::GdiplusStartupInput input;
        Gdiplus::GdiplusStartup(&s_token, &input, nullptr);
    }
    static void TearDownTestSuite() { Gdiplus::GdiplusShutdown(s_token); }
    void SetUp() override
    {
        PageTest::SetUp();
        m_photo = m_dir / L"Norvane Corporation\\Pellux Daytide\\Modules\\Photo";
        ASSERT_TRUE(ts::MakeDirs(m_photo));
        for (const wchar_t* name : {L"one.jpg", L"two.JPEG", L"three.gif", L"four.jpg"}) {
            ASSERT_TRUE(ts::WriteFileBytes(m_dir / name, "x"));
        }
    }
    // Gives every layout the same settings, a slideshow at 15. The attribute strings are put
    // straight after the tag name, so they must begin with a space; contents goes in as raw XML.
    void WriteDocument(const std::string& contents, const std::string& attributes = "",
                       const std::string& mainAttributes = "")
    {
        std::string layouts;
        for (const wchar_t* name : PhotoLayoutNames) {
            const std::string n = ts::Utf8(name);
            layouts += "<" + n + "><slideshow>true</slideshow><interval>15</interval></" + n + ">";
        }
        ASSERT_TRUE(ts::WriteFileBytes(m_photo + L"\\data.xml", "<conf_data><main" + mainAttributes + ">" + layouts +
                                                                    "<contents" + attributes + ">" + contents +
                                                                    "</contents></main></conf_data>"));
    }
    // Returns the text of the elements or attributes that match, in document order. The result is
    // also empty when the document does not load, and a node that cannot be read is left out.
    std::vector<std::wstring> Texts(const std::wstring& xpath) const
    {
        CXmlDoc doc;
        std::vector<std::wstring> texts;
        fw::ComPtr<IXMLDOMNodeList> nodes;
        long count = 0;
        if (doc.LoadFile(m_photo + L"\\data.xml") != S_OK || SelectXmlNodes(doc.Get(), xpath, nodes) != S_OK ||
            FAILED(nodes->get_length(&count))) {
            return texts;
        }
        for (long i = 0; i < count; ++i) {
            fw::ComPtr<IXMLDOMNode> node;
            std::wstring text;
            if (SUCCEEDED(nodes->get_item(i, node.Put())) && SUCCEEDED(GetXmlNodeText(node.Get(), text))) {
                texts.push_back(text);
            }
        }
        return texts;
    }
    // The list allows several selected lines, so the old selection is cleared first (-1 means all
    // lines). The caret is moved as well, to leave it on the selected line.
    static void SelectOnly(CCWPhotoModule& page, int line)
    {
        HWND list = page.GetDlgItem(1001);
        ::SendMessageW(list, LB_SETSEL, FALSE, -1);
        ::SendMessageW(list, LB_SETSEL, TRUE, line);
        ::SendMessageW(list, LB_SETCARETINDEX, line, FALSE);
    }

    static ULONG_PTR s_token;
    std::wstring m_photo;
};
ULONG_PTR PhotoPageTest::s_token = 0;

TEST_F(PhotoPageTest, DeletedCopiesBecomeGarbageRevivedOnesAreNoChange)
{
    const std::string one = ts::Utf8(m_dir / L"one.jpg");
    const std::string copy = ts::Utf8(m_photo + L"\\Cache\\PF1.jpg");
    ASSERT_TRUE(ts::MakeDirs(m_photo + L"\\Cache"));
    ASSERT_TRUE(ts::WriteFileBytes(ts::Wide(copy), "x"));
    // With a src attribute, src is the user's picture and the text is the cached copy. The garbage
    // entry is left from an earlier save and has to survive this one.
    WriteDocument("<file src=\"" + one + "\">" + copy + "</file><garbage>" + ts::Utf8(m_photo + L"\\Cache\\old.jpg") +
                  "</garbage>");
    CCWPhotoModule page(nullptr, nullptr, nullptr);
    page.askDelete = [] { return IDYES; };
    ASSERT_TRUE(Create(page, L"Photo"));
    ASSERT_TRUE(page.LoadSettings());
    ASSERT_EQ(1u, page.Lines().size());
    EXPECT_FALSE(page.IsModified());

    SelectOnly(page, 0);
    page.OnDelete();
    EXPECT_TRUE(page.IsModified());
    // A picture added and deleted again before saving leaves nothing behind.
    page.AddChosenFiles({m_dir / L"four.jpg"});
    ASSERT_EQ(1u, page.Lines().size());
    SelectOnly(page, 0);
    page.OnDelete();
    // Only the first is taken. TWO.jpeg names two.JPEG on disk in another letter case, three.gif
    // is refused in a document without a file_format attribute, and none.jpg does not exist.
    page.AddChosenFiles({m_dir / L"TWO.jpeg", m_dir / L"three.gif", m_dir / L"none.jpg"});
    ASSERT_EQ(1u, page.Lines().size());
    ASSERT_TRUE(page.Apply());
    // The removed picture's copy joins the garbage not yet handled; the new picture is written.
    EXPECT_EQ((std::vector<std::wstring>{m_dir / L"TWO.jpeg"}), Texts(L"/conf_data/main/contents/file"));
    // Old garbage comes first, then the copy of the picture just deleted. The user's own one.jpg
    // is not listed, nor is four.jpg, which was never saved.
    EXPECT_EQ((std::vector<std::wstring>{m_photo + L"\\Cache\\old.jpg", ts::Wide(copy)}),
              Texts(L"/conf_data/main/contents/garbage"));
    page.DestroyWindow();

    // Without src the text is the picture itself, so deleting it leaves no copy behind.
    WriteDocument("<file>" + one + "</file>");
    CCWPhotoModule again(nullptr, nullptr, nullptr);
    again.askDelete = [] { return IDYES; };
    ASSERT_TRUE(Create(again, L"Photo"));
    ASSERT_TRUE(again.LoadSettings());
    SelectOnly(again, 0);
    again.OnDelete();
    // Brings back the deleted picture: photo paths are matched without regard to letter case,
    // unlike the background list, where A.JPG is a line of its own.
    again.AddChosenFiles({m_dir / L"ONE.JPG"});
    EXPECT_FALSE(again.IsModified());
    again.DestroyWindow();
}

// The board keeps the movie's chosen layout on `main`; the page does not edit it and keeps it.
TEST_F(PhotoPageTest, SavingKeepsTheLayoutTheBoardWrote)
{
    WriteDocument("<file>" + ts::Utf8(m_dir / L"one.jpg") + "</file>", "", " layout=\"BoardLayout\"");
    CCWPhotoModule page(nullptr, nullptr, nullptr);
    ASSERT_TRUE(Create(page, L"Photo"));
    ASSERT_TRUE(page.LoadSettings());
    page.AddChosenFiles({m_dir / L"TWO.jpeg"});
    ASSERT_TRUE(page.Apply());
    EXPECT_EQ(std::vector<std::wstring>{L"BoardLayout"}, Texts(L"/conf_data/main/@layout"));
    // The picture from the file and the added one, so the save kept both the list and the
    // attribute.
    EXPECT_EQ(2u, Texts(L"/conf_data/main/contents/file").size());
    page.DestroyWindow();
}

TEST_F(PhotoPageTest, FormatsAndTheSlideshowSettings)
{
    struct Case {
        int gif, png;
        const char* attribute; // "" when none
    } cases[] = {{1, 1, "gif,png"}, {1, 0, "gif"}, {0, 1, "png"}, {0, 0, ""}};
    // Saves straight from CPhotoData, with no page or window in between.
    for (const Case& c : cases) {
        CPhotoData data(PhotoProgram::kSettings);
        data.m_bGif = c.gif;
        data.m_bPng = c.png;
        PhotoLayoutSettings settings[kPhotoLayoutCount];
        for (auto& s : settings) {
            s = {1, 20};
        }
        // Index 2 is BoardLayout. Its values differ from the other layouts', so settings written
        // under the wrong name would be noticed.
        settings[2] = {0, 60};
        ASSERT_TRUE(SavePhotoData(data, m_photo + L"\\data.xml", settings, {}));
        // With neither format on, the attribute must be missing altogether, not written empty.
        EXPECT_EQ(c.attribute[0] ? std::vector<std::wstring>{ts::Wide(c.attribute)} : std::vector<std::wstring>{},
                  Texts(L"/conf_data/main/contents/@file_format"));
        EXPECT_EQ((std::vector<std::wstring>{L"false"}), Texts(L"/conf_data/main/BoardLayout/slideshow"));
        EXPECT_EQ((std::vector<std::wstring>{L"60"}), Texts(L"/conf_data/main/BoardLayout/interval"));
    }
    // A global that other tests share, so it is put back after the two filter checks.
    const bool flash8 = Flash8OrLater;
    Flash8OrLater = false;
    // Without the later Flash version the filter offers only JPEG, even though both gif and png
    // are asked for.
    EXPECT_EQ(fw::LoadResString(118) + L" (*.jpeg;*.jpg)|*.jpeg; *.jpg||", GetPhotoFileFilter(1, 1));
    Flash8OrLater = true;
    EXPECT_EQ(fw::LoadResString(118) + L"," + fw::LoadResString(205) + L" (*.jpeg;*.jpg;*.png)|*.jpeg; *.jpg; *.png||",
              GetPhotoFileFilter(0, 1));
    Flash8OrLater = flash8;

    // What the interval field makes of typed text: 7 becomes 70, 456 is cut to 45, 99 is held to
    // 60, and both 05 and an empty field come up to 10.
    struct Edit {
        const wchar_t* typed;
        const wchar_t* shown;
    } edits[] = {{L"7", L"70"}, {L"99", L"60"}, {L"", L"10"}, {L"05", L"10"}, {L"456", L"45"}, {L"30", L"30"}};
    for (const Edit& e : edits) {
        EXPECT_EQ(e.shown, CPhotoViewConfDialog::FixInterval(e.typed)) << ts::Utf8(e.typed);
    }
}

} // namespace
