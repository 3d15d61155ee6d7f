/*
 * Runs the board as a separate process and judges it from outside, by the trace, the logs of the
 * movie and of the message boxes, and the files on disk. A test writes a text script as main.swf,
 * starts the board, waits until a marker or a command shows in a log, and then compares replies,
 * boxes, entries and file contents. User files, the script and held mutexes have to be in place
 * before the start, because the board acts on them at once. BridgeTest sends its commands through
 * the movie, while CommonMessageTest, built on it, posts window messages to the running board.
 */
#include "tests/support/E2eFixture.h"

#include "base/CommonMessage.h"
#include "framework/Trace.h"

#include "tests/support/TraceReader.h"

#include <algorithm>

namespace {

// A module folder of the tests' own in the common Modules folder, so that nothing installed is touched.
const wchar_t kTestModule[] = L"BridgeTest";

// One script line with its fields joined by tabs. The XML goes in as it is, so it must hold no
// line feed: WriteMovie separates the steps by line feeds.
std::wstring Command(const std::wstring& target, const std::wstring& xml)
{
    return L"fscommand\t" + target + L"\t" + xml;
}

// A marker command: the photo module's entry shows in the trace when the movie got this far.
std::wstring Marker(const std::wstring& name)
{
    // The name travels in the target, which the trace entry repeats, so several markers in one
    // script can be told apart. Marker(L"rss") shows up as the entry that MarkerEntry(L"rss")
    // builds, ending in "_root.rss"; the two functions have to change together.
    return Command(L"_root." + name, L"<arg><msg>resizePictureFiles</msg></arg>");
}

// Has to match the trace line to the letter, since HasEntry compares whole lines.
std::wstring MarkerEntry(const std::wstring& name)
{
    return L"CPhotoModule::ResizePictureFiles\t_root." + name;
}

// One call into the movie: the clip addressed, the label called and the text handed over with it.
// All three parts count for equality, so whole vectors of replies can be compared, order included.
struct Reply {
    std::wstring target, label, xml;
    bool operator==(const Reply& o) const { return target == o.target && label == o.label && xml == o.xml; }
};

// Lets a failed comparison print the reply as readable text; the wide strings are turned into
// UTF-8 because the test output is a narrow stream.
std::ostream& operator<<(std::ostream& out, const Reply& r)
{
    return out << ts::Utf8(r.target) << " " << ts::Utf8(r.label) << " [" << ts::Utf8(r.xml) << "]";
}

// Holds a named mutex the way another program would, for as long as the object lives or until released.
class HeldMutex {
public:
    // CreateMutexW opens the mutex if the name already exists, and ownership is not asked for
    // here, so it can come only from the wait in the body.
    explicit HeldMutex(const std::wstring& name) : m_handle(::CreateMutexW(nullptr, FALSE, name.c_str()))
    {
        // A failed creation skips the wait, and a mutex still taken after five seconds leaves the
        // object without ownership. Tests assert Owned() before they start the board, since
        // without the mutex nothing would hold the save back.
        m_owned = m_handle && ::WaitForSingleObject(m_handle, 5000) == WAIT_OBJECT_0;
    }
    // Gives up ownership before the handle is closed. Windows lets only the owning thread release
    // a mutex, so the object has to be created and destroyed on the same thread.
    ~HeldMutex()
    {
        Release();
        if (m_handle) {
            ::CloseHandle(m_handle);
        }
    }
    bool Owned() const { return m_owned; }
    // May be called more than once: the flag is cleared on the first call, so the destructor after
    // an early release does not release the mutex a second time.
    void Release()
    {
        if (m_owned) {
            ::ReleaseMutex(m_handle);
            m_owned = false;
        }
    }

private:
    HANDLE m_handle;
    bool m_owned = false;
};

// Carried through the LPARAM of EnumWindows: the process to look for goes in, the window comes out
// and stays null without a match.
struct FindWindowData {
    DWORD pid;
    HWND found;
};

// Takes the first top-level window of the process whose class is the system's dialog class.
// Returning FALSE ends the enumeration, so a later dialog of the same process cannot replace the
// one found.
BOOL CALLBACK FindDialog(HWND hwnd, LPARAM param)
{
    auto* data = reinterpret_cast<FindWindowData*>(param);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    wchar_t cls[64] = {};
    ::GetClassNameW(hwnd, cls, 64);
    if (owner == data->pid && std::wstring(cls) == L"#32770") {
        data->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The process goes in and the running total comes out, again through the LPARAM.
struct WindowCount {
    DWORD pid;
    int windows;
};

BOOL CALLBACK CountVisible(HWND hwnd, LPARAM param)
{
    auto* count = reinterpret_cast<WindowCount*>(param);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    // The condition binds before the assignment: one is added only when the window belongs to the
    // process and is visible, otherwise zero. Windows such as hidden helper windows therefore do
    // not count.
    count->windows += owner == count->pid && ::IsWindowVisible(hwnd) ? 1 : 0;
    return TRUE;
}

// The process's visible top-level windows: the board alone, or with the boxes it shows.
int VisibleWindows(HANDLE process)
{
    WindowCount count = {::GetProcessId(process), 0};
    ::EnumWindows(CountVisible, reinterpret_cast<LPARAM>(&count));
    return count.windows;
}

// The fixture of all tests here. It points the board's trace to a file in the test's own folder
// and offers readers that parse the logs anew on every call, so that they can be polled while the
// board is still writing.
class BridgeTest : public E2eTest {
protected:
    // The base has to be set up first, because the trace path is built from its folder. The trace
    // variable must be in the extra environment before a board is started, or no module entry
    // would ever show.
    void SetUp() override
    {
        E2eTest::SetUp();
        // An earlier run that was cut short may have left the folder behind.
        ts::RemoveTree(CommonPath(kTestModule));
        m_trace = m_dir / L"trace.log";
        m_extraEnv.push_back(std::wstring(fw::kTraceEnvironment) + L"=" + m_trace);
        ASSERT_TRUE(ts::MakeDirs(ts::UserModulesDir()));
        // The British texts, so that the message boxes can be compared with the library's strings.
        WriteUser(L"data.xml", "<conf_data><locale>gbr</locale></conf_data>");
    }
    // Clears what lies outside the base's reach: the tests' folder in the common Modules folder
    // and files beside the user's Modules folder.
    void TearDown() override
    {
        E2eTest::TearDown();
        ts::RemoveTree(CommonPath(kTestModule));
        // The names that the refused saves try to write. They are deleted whether or not they
        // exist, so that a failed run does not make the next one fail as well.
        for (const wchar_t* stray : {L"evil.xml", L"evil2.xml", L"x.xml"}) {
            ::DeleteFileW((UserPath(L"..") + L"\\" + stray).c_str());
        }
    }

    // A plain join: ".." in the relative path is kept, which the tests use to look at places
    // outside the Modules folder.
    static std::wstring UserPath(const std::wstring& relative) { return ts::UserModulesDir() + L"\\" + relative; }
    static std::wstring CommonPath(const std::wstring& relative) { return ts::CommonModulesDir() + L"\\" + relative; }
    // Creates the folders on the way and overwrites an existing file. The path has to use
    // backslashes, since the folder is cut off at the last one. A failed ASSERT leaves only this
    // helper, not the calling test, though the test still counts as failed.
    static void WriteUser(const std::wstring& relative, const std::string& bytes)
    {
        std::wstring path = UserPath(relative);
        ts::MakeDirs(path.substr(0, path.rfind(L'\\')));
        ASSERT_TRUE(ts::WriteFileBytes(path, bytes)) << ts::Utf8(path);
    }
    // The counterpart for the common folder, which holds the installed defaults that the restore
    // commands copy from.
    static void WriteCommon(const std::wstring& relative, const std::string& bytes)
    {
        std::wstring path = CommonPath(relative);
        ts::MakeDirs(path.substr(0, path.rfind(L'\\')));
        ASSERT_TRUE(ts::WriteFileBytes(path, bytes)) << ts::Utf8(path);
    }
    // Writes one step per line after an opening wait. Each call replaces the script before it, so
    // a test with several runs calls it before each start; an empty list leaves a movie that sends
    // nothing.
    static void WriteMovie(const std::vector<std::wstring>& steps)
    {
        std::wstring script = L"wait 200\n";
        for (const auto& step : steps) {
            script += step + L"\n";
        }
        WriteUser(L"main.swf", ts::Utf8(script));
    }

    // The module entries of the trace, fields joined by tabs; the parser's indentation of the XML it hands on
    // is left out. The feed module's entries are not among them: its replies show what it did.
    std::vector<std::wstring> Entries() const
    {
        std::vector<std::wstring> lines;
        for (std::wstring line : ts::TraceTexts(m_trace, L"module")) {
            // Each pass cuts one line feed with the tabs that follow it, so the loop ends once
            // none is left. For "a\n\t\tb" the line feed is at 1 and the next text at 4, three
            // characters go and "ab" remains. With nothing but tabs behind the line feed, the rest
            // of the line is cut.
            for (size_t at; (at = line.find(L'\n')) != std::wstring::npos;) {
                size_t end = line.find_first_not_of(L'\t', at + 1);
                line.erase(at, (end == std::wstring::npos ? line.size() : end) - at);
            }
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            if (line.rfind(L"CRSSModule::", 0) != 0) {
                lines.push_back(line);
            }
        }
        return lines;
    }
    // Reads the trace again on each call and compares complete lines, so the arguments in an entry
    // count as well as its name.
    bool HasEntry(const std::wstring& entry) const
    {
        auto lines = Entries();
        return std::find(lines.begin(), lines.end(), entry) != lines.end();
    }
    // Gives false after the time limit instead of failing, so the caller chooses between ASSERT
    // and EXPECT.
    bool WaitForEntry(const std::wstring& entry, DWORD timeoutMs = 20000) const
    {
        return ts::WaitUntil([&] { return HasEntry(entry); }, timeoutMs);
    }
    // The movie fired this command: everything the script had before it has been handled.
    bool WaitForFsCommand(const std::wstring& command, DWORD timeoutMs = 20000) const
    {
        return ts::WaitUntil(
            [&] {
                for (const auto& line : FlashLog()) {
                    // The tab behind the command makes the match exact: waiting for
                    // "saveXMLFile:RSS" is not satisfied by "saveXMLFile:RSS:keep.xml".
                    if (line.rfind(L"FSCommand\t" + command + L"\t", 0) == 0) {
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
    }
    // The calls of the movie: each label with the variable set just before it.
    std::vector<Reply> Replies() const
    {
        // Pairs log lines in the order they were written: a SetVariable line is remembered, and
        // the next TCallLabel line turns it into a reply. The remembered values live outside the
        // loop because the two halves are on different lines.
        std::vector<Reply> replies;
        std::wstring target, xml;
        for (const auto& line : FlashLog()) {
            auto fields = fw::SplitLogLine(line);
            if (fields.size() == 3 && fields[0] == L"SetVariable") {
                target = fields[1];
                xml = fields[2];
            } else if (fields.size() == 3 && fields[0] == L"TCallLabel") {
                // The variable must be the "inParam" of the clip whose label is called, so for
                // "_root.a" it is "_root.a.inParam". A mismatch means that a call went out without
                // its own text before it.
                EXPECT_EQ(fields[1] + L".inParam", target) << ts::Utf8(line);
                // The markers' own answer, whenever their photo pass ends.
                if (fields[2] != L"pictureFilesResized") {
                    replies.push_back({fields[1], fields[2], xml});
                }
            }
        }
        return replies;
    }
    // Polls because the window appears some time after the process starts; null after twenty
    // seconds. The result is taken from the data and not from EnumWindows, which reports failure
    // when the callback stops it early.
    HWND MainWindow(HANDLE process) const
    {
        // System message boxes have the same window class, so the lookup belongs at a moment when
        // the board shows none.
        FindWindowData data = {::GetProcessId(process), nullptr};
        ts::WaitUntil(
            [&] {
                ::EnumWindows(FindDialog, reinterpret_cast<LPARAM>(&data));
                return data.found != nullptr;
            },
            20000);
        return data.found;
    }
    // The message boxes as "type<TAB>text".
    std::vector<std::wstring> Boxes() const
    {
        std::vector<std::wstring> boxes;
        for (const auto& line : PlvLog()) {
            auto fields = fw::SplitLogLine(line);
            // Lines of another shape are passed over. Field 1 is left out of the result, so only
            // the type and the text are compared.
            if (fields.size() == 4 && fields[0] == L"PalvoMessageBox") {
                boxes.push_back(fields[2] + L"\t" + fields[3]);
            }
        }
        return boxes;
    }

    // Set in SetUp, before the first start; a second start in the same test keeps using the same
    // path.
    std::wstring m_trace;
};

// Holds two of the three files' mutexes before the start, so that the first save already has to
// wait, and then frees them one by one while watching the files and the movie.
TEST_F(BridgeTest, SaveXmlFileWritesUnderItsPerFileMutexWithLineFeedsOnly)
{
    WriteMovie({
        Command(L"saveXMLFile:RSS", L"<conf_data/>"),
        Marker(L"rss"),
        Command(L"saveXMLFile:Photo:list.xml", L"<conf_data><item n=\"1\">one</item><item/></conf_data>"),
        Marker(L"photo"),
        Command(L"saveXMLFile:Calendar:plan.xml",
                L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><conf_data><plan>a</plan></conf_data>"),
        Marker(L"calendar"),
    });
    // A save that names no file goes to data.xml, and its mutex name has a doubled slash. With a
    // file name there is a single one, as in the line below. The names must match the board's
    // exactly, or the test would hold nothing.
    HeldMutex rss(L"RSS//data.xml");
    HeldMutex photo(L"Photo/list.xml");
    ASSERT_TRUE(rss.Owned());
    ASSERT_TRUE(photo.Owned());
    HANDLE board = Start();

    // Ties each held mutex to the command it blocks, the marker sent right after that command and
    // the file that must not change meanwhile.
    struct Step {
        HeldMutex* held;
        const wchar_t* command;
        const wchar_t* marker;
        const wchar_t* file;
    } steps[] = {
        {&rss, L"saveXMLFile:RSS", L"rss", L"RSS\\data.xml"},
        {&photo, L"saveXMLFile:Photo:list.xml", L"photo", L"Photo\\list.xml"},
    };
    for (const auto& s : steps) {
        // While another program holds the file's mutex the save waits for it, but the movie does not: the
        // board answers on. The file stays as it was until the mutex is free. (The installed default of a
        // module may be there from the start.)
        ASSERT_TRUE(WaitForFsCommand(s.command)) << ts::Utf8(s.command);
        // Read while the mutex is held, so this is the state before the save whether or not a
        // default was installed.
        const std::string before = ts::ReadFileOr(UserPath(s.file), "<missing>");
        // The marker was sent after the blocked save. Its entry showing while the mutex is still
        // held proves that the movie was not kept waiting.
        EXPECT_TRUE(WaitForEntry(MarkerEntry(s.marker))) << ts::Utf8(s.command);
        EXPECT_EQ(before, ts::ReadFileOr(UserPath(s.file), "<missing>")) << ts::Utf8(s.file);
        // Lets this save through; the next one stays blocked by its own mutex until its turn in
        // the loop.
        s.held->Release();
    }
    ASSERT_TRUE(WaitForEntry(MarkerEntry(L"calendar")));

    // Written in the order sent once each mutex is free; the last waits behind the first two.
    const struct {
        // The contents are compared byte for byte. The 12 characters of "<conf_data/>" become 13
        // bytes with the closing line feed, and a carriage return anywhere would fail the
        // comparison.
        const wchar_t* file;
        std::string content;
    } written[] = {
        {L"RSS\\data.xml", "<conf_data/>\n"},
        {L"Photo\\list.xml", "<conf_data><item n=\"1\">one</item><item/></conf_data>\n"},
        // A declaration in front is the document's own and is kept.
        {L"Calendar\\plan.xml", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<conf_data><plan>a</plan></conf_data>\n"},
    };
    for (const auto& w : written) {
        // Polls, because a marker tells only that the movie got past the command, not that the
        // save is on disk.
        EXPECT_TRUE(ts::WaitUntil([&] { return ts::ReadFileOr(UserPath(w.file), "<missing>") == w.content; }, 20000))
            << ts::Utf8(w.file) << ": " << ts::ReadFileOr(UserPath(w.file), "<missing>");
    }
    // Nothing of the safe write is left behind. (The markers' photo passes write their own temporary files
    // meanwhile; only the save's are checked.)
    for (const wchar_t* folder : {L"RSS", L"Photo", L"Calendar"}) {
        // An invalid handle is the wanted result here: it means that no name matched the pattern.
        // The handle needs closing only in the failing case.
        WIN32_FIND_DATAW fd;
        HANDLE find = ::FindFirstFileW((UserPath(folder) + L"\\sav*.tmp").c_str(), &fd);
        EXPECT_EQ(INVALID_HANDLE_VALUE, find) << ts::Utf8(folder);
        if (find != INVALID_HANDLE_VALUE) {
            ::FindClose(find);
        }
    }
    // A save is not answered to the movie, whether it had to wait or not.
    EXPECT_TRUE(Replies().empty());
    Close(board);
}

// Sends paths that lead out of the module's folder, an empty module file name and broken or empty
// documents, then looks at the places where a file could have appeared.
TEST_F(BridgeTest, SavesOutsideTheModuleFolderOrOfBrokenDocumentsWriteNothing)
{
    // An existing file makes a wrong write visible: the unclosed and the empty document are both
    // sent to it, and it must keep its text.
    WriteUser(L"RSS\\keep.xml", "<conf_data>mine</conf_data>\n");
    WriteMovie({
        Command(L"saveXMLFile:RSS:..\\evil.xml", L"<conf_data/>"),
        Command(L"saveXMLFile:RSS:sub/../../evil2.xml", L"<conf_data/>"),
        Command(L"saveXMLFile:RSS:C:\\evil3.xml", L"<conf_data/>"),
        Command(L"saveXMLFile:RSS:data.xml:stream", L"<conf_data/>"),
        Command(L"saveXMLFile:..:x.xml", L"<conf_data/>"),
        Command(L"saveXMLFile:RSS:", L"<conf_data/>"),
        Command(L"saveXMLFile:RSS:keep.xml", L"<conf_data>"),
        Command(L"saveXMLFile:RSS:keep.xml", L""),
        // ".." inside a name is no path component.
        Command(L"saveXMLFile:RSS:..name.xml", L"<ok/>"),
        // "saveXMLFile:" is a prefix compared with case.
        Command(L"savexmlfile:RSS", L"<conf_data/>"),
        Marker(L"end"),
    });
    HANDLE board = Start();
    ASSERT_TRUE(WaitForEntry(MarkerEntry(L"end")));
    EXPECT_EQ("<ok/>\n", ts::ReadFileOr(UserPath(L"RSS\\..name.xml"), "<missing>"));
    EXPECT_EQ("<conf_data>mine</conf_data>\n", ts::ReadFileOr(UserPath(L"RSS\\keep.xml")));
    // A path is taken relative to the module's folder. "..\evil.xml" sent for RSS would land in
    // the Modules folder itself, and "x.xml" sent for the module ".." in that folder's parent.
    for (const std::wstring& path : {UserPath(L"evil.xml"), UserPath(L"..\\evil2.xml"), UserPath(L"..\\x.xml"),
                                     UserPath(L"..\\evil.xml"), std::wstring(L"C:\\evil3.xml")}) {
        EXPECT_FALSE(ts::Exists(path)) << ts::Utf8(path);
    }
    // The module's data file is at most the installed default, never what the refused saves sent.
    EXPECT_NE("<conf_data/>\n", ts::ReadFileOr(UserPath(L"RSS\\data.xml")));
    // A zero timeout only asks whether the process has ended. The board must still be running
    // after the refused saves.
    EXPECT_EQ(WAIT_TIMEOUT, ::WaitForSingleObject(board, 0));
    Close(board);
}

// Above the parser's bound for a text the save used to vanish without a word; a 12 MB document is written.
TEST_F(BridgeTest, ASaveAboveTheParsersBoundForATextIsWritten)
{
    WriteUser(L"RSS\\keep.xml", "<conf_data>mine</conf_data>\n");
    std::wstring big = L"<conf_data>";
    const std::wstring item = L"<item>" + std::wstring(1000, L'x') + L"</item>";
    size_t items = 0;
    // An item has 1013 characters and the opening tag 11, so the loop stops after 11846 items at
    // 12,000,009 characters. The count is kept to check that no item is lost.
    while (big.size() < 12000000u) {
        big += item;
        ++items;
    }
    big += L"</conf_data>";
    WriteMovie({Command(L"saveXMLFile:RSS:keep.xml", big), Marker(L"end")});
    HANDLE board = Start();
    // The limit is three times the usual one, because a document of this size takes longer to pass
    // through the movie and the parser.
    ASSERT_TRUE(WaitForEntry(MarkerEntry(L"end"), 60000));
    const std::string saved = ts::ReadFileOr(UserPath(L"RSS\\keep.xml"));
    // The first item follows the root tag directly: the parser put no line break or indentation
    // between them.
    EXPECT_NE(std::string::npos, saved.find("<conf_data><item>x"));
    // Has to be an ASSERT: the subtraction below would wrap around for a file shorter than 13
    // bytes. The saved text is longer than the sent one by at least the closing line feed.
    ASSERT_GT(saved.size(), big.size());
    // The closing tag has 12 characters and the line feed is the thirteenth, so the last match
    // must start 13 bytes before the end, with nothing after it.
    EXPECT_EQ(saved.size() - 13, saved.rfind("</conf_data>\n"));
    EXPECT_EQ(std::string::npos, saved.find('\r'));
    size_t count = 0;
    // Goes on one character behind each match, so every opening tag is counted once and the search
    // ends after the last.
    for (size_t at = saved.find("<item>"); at != std::string::npos; at = saved.find("<item>", at + 1)) {
        ++count;
    }
    EXPECT_EQ(items, count);
    // The trace must hold nothing in its "datafile" category after a save that went through.
    EXPECT_TRUE(ts::TraceTexts(m_trace, L"datafile").empty());
    Close(board);
}

// Puts nine near misses of Quit in front of the real one: another target, something ahead of the
// root element, other letter case, an empty or renamed element, broken XML and no text. Had one of
// them closed the board, the marker "before" would be missing.
TEST_F(BridgeTest, CommandsThatAreNotTheTablesOwnAreIgnoredAndQuitCloses)
{
    WriteMovie({
        Command(L"undefined", L"<arg><msg>Quit</msg></arg>"),
        Command(L"_root", L"<?xml version=\"1.0\"?><arg><msg>Quit</msg></arg>"),
        Command(L"_root", L"<!-- first --><arg><msg>Quit</msg></arg>"),
        Command(L"_root", L"<arg><msg>quit</msg></arg>"),
        Command(L"_root", L"<arg><msg>QUIT</msg></arg>"),
        Command(L"_root", L"<arg><msg/></arg>"),
        Command(L"_root", L"<arg><msg>Quit</msg>"),
        Command(L"_root", L"<arg><message>Quit</message></arg>"),
        Command(L"_root", L""),
        Marker(L"before"),
        Command(L"_root", L"<arg><msg>Quit</msg></arg>"),
        Marker(L"after"),
    });
    // No one closes this board from outside, so Run comes back in time only if the Quit command
    // ends the process.
    auto r = Run(L"", 30000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
    EXPECT_TRUE(HasEntry(MarkerEntry(L"before")));
    // The marker follows Quit in the script; its absence shows that nothing more of the movie is
    // handled once the board is closing.
    EXPECT_FALSE(HasEntry(MarkerEntry(L"after")));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(BridgeTest, ModifyXmlFileSetsTheNamedNodesUnderItsMutexAndStaysInItsFolder)
{
    WriteUser(L"RSS\\data.xml", "<conf_data><a>old</a><b x=\"1\">keep</b><c>c</c></conf_data>");
    WriteUser(L"Photo\\list.xml", "<conf_data><slide>1</slide><slide>2</slide></conf_data>");
    // The missing end tag makes the document unreadable, and it must stay as it is.
    WriteUser(L"RSS\\broken.xml", "<conf_data><a>old</a>");
    WriteUser(L"evil.xml", "<conf_data><a>old</a></conf_data>");
    // Only the first two entries change anything: an element's text and an attribute. A path that
    // matches nothing creates no node, an entry without a value leaves "c" alone, and one without
    // a path or with an invalid path is skipped without stopping the others.
    const std::wstring data = L"<data><path>/conf_data/a</path><value>new &amp; better</value></data>"
                              L"<data><path>/conf_data/b/@x</path><value>2</value></data>"
                              L"<data><path>/conf_data/missing</path><value>z</value></data>"
                              L"<data><path>/conf_data/c</path></data>"
                              L"<data><value>lost</value></data>"
                              L"<data><path>/conf_data/[</path><value>bad path</value></data>";
    WriteMovie({
        Command(L"_root.rss", L"<arg><msg>modifyXMLFile</msg><module>RSS</module>" + data + L"</arg>"),
        Marker(L"rss"),
        Command(L"_root.photo", L"<arg><msg>modifyXMLFile</msg><module>Photo</module><file>list.xml</file>"
                                L"<data><path>/conf_data/slide[2]</path><value>two</value></data></arg>"),
        Command(L"_root", L"<arg><msg>modifyXMLFile</msg><module>RSS</module><file>..\\evil.xml</file>"
                          L"<data><path>/conf_data/a</path><value>evil</value></data></arg>"),
        Command(L"_root", L"<arg><msg>modifyXMLFile</msg><module>RSS</module><file>C:evil.xml</file>"
                          L"<data><path>/conf_data/a</path><value>evil</value></data></arg>"),
        Command(L"_root", L"<arg><msg>modifyXMLFile</msg><module>RSS</module><file>broken.xml</file>"
                          L"<data><path>/conf_data/a</path><value>new</value></data></arg>"),
        Command(L"_root", L"<arg><msg>modifyXMLFile</msg><module>RSS</module><file>none.xml</file>"
                          L"<data><path>/conf_data/a</path><value>new</value></data></arg>"),
        Command(L"_root", L"<arg><msg>modifyXMLFile</msg><file>data.xml</file>"
                          L"<data><path>/conf_data/a</path><value>no module</value></data></arg>"),
        Marker(L"end"),
    });
    // The mutex is named after the whole path.
    std::wstring name = UserPath(L"RSS\\data.xml");
    // The name is spelled with forward slashes, while the path built above has backslashes. Left
    // as it was, it would name a different mutex and the change would not wait.
    std::replace(name.begin(), name.end(), L'\\', L'/');
    HeldMutex held(name);
    ASSERT_TRUE(held.Owned());
    HANDLE board = Start();
    ASSERT_TRUE(WaitForFsCommand(L"_root.rss"));
    // The change waits for the mutex off the user-interface thread: the movie goes on meanwhile.
    EXPECT_TRUE(WaitForEntry(MarkerEntry(L"rss")));
    // Compared while the mutex is held: the marker sent after the change is in the trace already,
    // yet the file has its old text.
    EXPECT_EQ("<conf_data><a>old</a><b x=\"1\">keep</b><c>c</c></conf_data>",
              ts::ReadFileOr(UserPath(L"RSS\\data.xml")));
    held.Release();
    ASSERT_TRUE(WaitForEntry(MarkerEntry(L"end")));

    // Written as the parser saves it, not trimmed; the photo change, sent after, waited behind it.
    const std::string rss = "<conf_data><a>new &amp; better</a><b x=\"2\">keep</b><c>c</c></conf_data>\n";
    const std::string photo = "<conf_data><slide>1</slide><slide>two</slide></conf_data>\n";
    // Waiting for the photo file is enough for both: its change is carried out after the RSS one,
    // so the RSS file can be read at once below.
    EXPECT_TRUE(ts::WaitUntil([&] { return ts::ReadFileOr(UserPath(L"Photo\\list.xml")) == photo; }, 20000))
        << ts::ReadFileOr(UserPath(L"Photo\\list.xml"));
    EXPECT_EQ(rss, ts::ReadFileOr(UserPath(L"RSS\\data.xml")));
    EXPECT_EQ("<conf_data><a>old</a>", ts::ReadFileOr(UserPath(L"RSS\\broken.xml")));
    EXPECT_EQ("<conf_data><a>old</a></conf_data>", ts::ReadFileOr(UserPath(L"evil.xml")));
    // A change to a file that does not exist must not create it, and the name with a drive letter
    // must not end up inside the module's folder either.
    EXPECT_FALSE(ts::Exists(UserPath(L"RSS\\none.xml")));
    EXPECT_FALSE(ts::Exists(UserPath(L"RSS\\evil.xml")));
    EXPECT_TRUE(Replies().empty());
    Close(board);
}

// Restores a broken user file from the installed one, then asks for the same folder again. The
// repeat means that the restored file did not help, so the board shows its message and ends.
TEST_F(BridgeTest, RestoreSettingRepliesToEveryPathAndARepeatEndsTheBoardWithMessage154)
{
    const std::string installed = "<conf_data><installed/></conf_data>\n";
    WriteCommon(std::wstring(kTestModule) + L"\\data.xml", installed);
    // Two unclosed elements: a file that the restore has to replace whole.
    WriteUser(std::wstring(kTestModule) + L"\\data.xml", "<conf_data><broken>");
    const std::wstring restore = L"<arg><msg>restoreSetting</msg><folder>" + std::wstring(kTestModule) +
                                 L"/</folder><path>_root.a</path><path>_root.b</path></arg>";
    // The second request comes from another clip and writes the folder without the slash, yet it
    // counts as a repeat. Only the folder decides, not its spelling or the sender.
    WriteMovie({
        Command(L"_root.news", restore),
        Marker(L"first"),
        Command(L"_root.news2",
                L"<arg><msg>restoreSetting</msg><folder>" + std::wstring(kTestModule) + L"</folder></arg>"),
        Marker(L"after"),
    });
    // The board has to end by itself here, as the script holds no Quit.
    auto r = Run(L"", 30000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(installed, ts::ReadFileOr(UserPath(std::wstring(kTestModule) + L"\\data.xml")));
    EXPECT_TRUE(HasEntry(MarkerEntry(L"first")));
    EXPECT_FALSE(HasEntry(MarkerEntry(L"after")));
    // The sender is answered first and then each listed path in the order given. The repeat lists
    // no path, so it adds just its sender, and it still says "true" because the copy itself
    // succeeded.
    std::vector<Reply> expected = {
        {L"_root.news", L"onSettingRestored", L"true"},
        {L"_root.a", L"onSettingRestored", L"true"},
        {L"_root.b", L"onSettingRestored", L"true"},
        {L"_root.news2", L"onSettingRestored", L"true"},
    };
    EXPECT_EQ(expected, Replies());
    // Comparing the whole list also proves that the first restore showed no box.
    EXPECT_EQ(std::vector<std::wstring>{L"0x10\t" + LanguageString(154)}, Boxes());
}

// Covers a folder that is not installed, one that lies outside the Modules folder and an empty
// name, with a run of the board for each.
TEST_F(BridgeTest, RestoreSettingOfAMissingOrOutsideFolderFailsWithMessage154)
{
    // A null in the second field marks the case where the command is dropped without reply or box.
    struct Case {
        const wchar_t* folder;
        const wchar_t* mustNotExist;
    } cases[] = {
        {L"NoSuchModule", L"NoSuchModule\\data.xml"},
        // The demonstration data beside the common Modules folder exists, but is not the folder's to restore.
        {L"../Demo", L"..\\Demo\\data.xml"},
        {L"", nullptr},
    };
    // The logs are deleted before each run, so the replies and boxes compared belong to this case
    // alone.
    for (const auto& c : cases) {
        ::DeleteFileW(m_flashLog.c_str());
        ::DeleteFileW(m_plvLog.c_str());
        // Quit ends the run for the empty folder name, which by itself gives the board no reason
        // to close.
        WriteMovie({Command(L"_root.s", L"<arg><msg>restoreSetting</msg><folder>" + std::wstring(c.folder) +
                                            L"</folder><path>_root.t</path></arg>"),
                    Command(L"_root", L"<arg><msg>Quit</msg></arg>")});
        auto r = Run(L"", 30000);
        EXPECT_FALSE(r.timedOut);
        if (c.mustNotExist) {
            // Sender and listed path both hear of the failure, in the same order as after a
            // success.
            std::vector<Reply> expected = {{L"_root.s", L"onSettingRestored", L"false"},
                                           {L"_root.t", L"onSettingRestored", L"false"}};
            EXPECT_EQ(expected, Replies()) << ts::Utf8(c.folder);
            EXPECT_EQ(std::vector<std::wstring>{L"0x10\t" + LanguageString(154)}, Boxes()) << ts::Utf8(c.folder);
            EXPECT_FALSE(ts::Exists(UserPath(c.mustNotExist))) << ts::Utf8(c.folder);
        } else {
            // No folder text: nothing at all.
            EXPECT_TRUE(Replies().empty());
            EXPECT_TRUE(Boxes().empty());
        }
    }
}

TEST_F(BridgeTest, RestoreLocaleRestoresEveryLocaleFileAndRepliesToEachPath)
{
    // Ends in a backslash, so file names can be appended directly.
    const std::wstring locale = std::wstring(kTestModule) + L"\\locale\\";
    WriteCommon(locale + L"usa.xml", "<locale>usa</locale>\n");
    WriteCommon(locale + L"fra.xml", "<locale>fra</locale>\n");
    WriteCommon(locale + L"notes.txt", "not a locale file\n");
    // The user's folder starts with one damaged file and one that has no installed counterpart.
    // The restore must replace the first, add the missing "fra.xml" and leave the second alone.
    WriteUser(locale + L"usa.xml", "broken");
    WriteUser(locale + L"jpn.xml", "<locale>mine</locale>\n");
    // The folder is given once with a forward and once with a backward slash behind the dot. Both
    // mean the same folder, so the second request is the repeat that ends the board.
    WriteMovie({
        Command(L"_root.loc", L"<arg><msg>restoreLocale</msg><folder>./" + std::wstring(kTestModule) +
                                  L"</folder><path>_root.x</path></arg>"),
        Marker(L"first"),
        Command(L"_root.loc",
                L"<arg><msg>restoreLocale</msg><folder>.\\" + std::wstring(kTestModule) + L"</folder></arg>"),
        Marker(L"after"),
    });
    auto r = Run(L"", 30000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ("<locale>usa</locale>\n", ts::ReadFileOr(UserPath(locale + L"usa.xml")));
    EXPECT_EQ("<locale>fra</locale>\n", ts::ReadFileOr(UserPath(locale + L"fra.xml")));
    EXPECT_EQ("<locale>mine</locale>\n", ts::ReadFileOr(UserPath(locale + L"jpn.xml")));
    EXPECT_TRUE(HasEntry(MarkerEntry(L"first")));
    EXPECT_FALSE(HasEntry(MarkerEntry(L"after")));
    // The last entry belongs to the repeat: it is answered before the message appears and the
    // board closes, while the marker behind it is no longer reached.
    std::vector<Reply> expected = {
        {L"_root.loc", L"onLocaleRestored", L"true"},
        {L"_root.x", L"onLocaleRestored", L"true"},
        {L"_root.loc", L"onLocaleRestored", L"true"},
    };
    EXPECT_EQ(expected, Replies());
    EXPECT_EQ(std::vector<std::wstring>{L"0x10\t" + LanguageString(154)}, Boxes());
}

// Fails in two ways: no locale folder at all, and a folder in which one of two files cannot be
// read.
TEST_F(BridgeTest, RestoreLocaleWithoutLocaleFilesOrWithABrokenOneFails)
{
    const std::wstring locale = std::wstring(kTestModule) + L"\\locale\\";
    WriteCommon(locale + L"good.xml", "<locale>good</locale>\n");
    WriteCommon(locale + L"bad.xml", "<locale>");
    struct Case {
        std::wstring folder;
    } cases[] = {{L"NoSuchModule"}, {kTestModule}};
    // Deleting the logs first keeps the second case from seeing the reply and the box of the
    // first.
    for (const auto& c : cases) {
        ::DeleteFileW(m_flashLog.c_str());
        ::DeleteFileW(m_plvLog.c_str());
        WriteMovie({Command(L"_root.loc", L"<arg><msg>restoreLocale</msg><folder>" + c.folder + L"</folder></arg>")});
        // The script has no Quit, so the failed restore must close the board; otherwise the run
        // would reach its time limit.
        auto r = Run(L"", 30000);
        EXPECT_FALSE(r.timedOut);
        // One unreadable file turns the whole answer into "false", although the readable one is
        // still copied, as the last check of the test shows.
        std::vector<Reply> expected = {{L"_root.loc", L"onLocaleRestored", L"false"}};
        EXPECT_EQ(expected, Replies()) << ts::Utf8(c.folder);
        EXPECT_EQ(std::vector<std::wstring>{L"0x10\t" + LanguageString(154)}, Boxes()) << ts::Utf8(c.folder);
    }
    // The good file was restored all the same.
    EXPECT_EQ("<locale>good</locale>\n", ts::ReadFileOr(UserPath(locale + L"good.xml")));
}

TEST_F(BridgeTest, SetProcessPrioritySetsTheClassOfTheBoard)
{
    // The first priority always differs from the expected one, so the result can come only from
    // the second command. The words are matched without regard to case, and an unknown, empty or
    // missing word means normal: "highest" after "low" gives normal, not high.
    struct Case {
        const wchar_t* before;
        const wchar_t* arg;
        DWORD expected;
    } cases[] = {
        {L"low", L"<priority>high</priority>", ABOVE_NORMAL_PRIORITY_CLASS},
        {L"low", L"<priority>HIGH</priority>", ABOVE_NORMAL_PRIORITY_CLASS},
        {L"high", L"<priority>low</priority>", BELOW_NORMAL_PRIORITY_CLASS},
        {L"high", L"<priority>Low</priority>", BELOW_NORMAL_PRIORITY_CLASS},
        {L"high", L"<priority>normal</priority>", NORMAL_PRIORITY_CLASS},
        {L"low", L"<priority>highest</priority>", NORMAL_PRIORITY_CLASS},
        {L"high", L"<priority/>", NORMAL_PRIORITY_CLASS},
        {L"low", L"", NORMAL_PRIORITY_CLASS},
    };
    // Each case ends in a save that another program holds up: the board waits there while the test looks.
    std::vector<std::wstring> steps;
    // Held by pointer because HeldMutex owns a raw handle: if the vector copied an object while
    // growing, the copy's destructor would release the mutex and close the handle of the other.
    std::vector<std::unique_ptr<HeldMutex>> gates;
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i) {
        const std::wstring gate = L"Gate" + std::to_wstring(i);
        // Each case saves to a module of its own, so freeing one gate does not free the next. The
        // doubled slash belongs to a save without a file name.
        gates.push_back(std::make_unique<HeldMutex>(gate + L"//data.xml"));
        ASSERT_TRUE(gates.back()->Owned());
        steps.push_back(Command(L"_root", L"<arg><msg>setProcessPriority</msg><priority>" +
                                              std::wstring(cases[i].before) + L"</priority></arg>"));
        steps.push_back(
            Command(L"_root", L"<arg><msg>setProcessPriority</msg>" + std::wstring(cases[i].arg) + L"</arg>"));
        steps.push_back(Command(L"saveXMLFile:" + gate, L"<gate/>"));
    }
    WriteMovie(steps);
    HANDLE board = Start();
    for (size_t i = 0; i < gates.size(); ++i) {
        ASSERT_TRUE(WaitForFsCommand(L"saveXMLFile:Gate" + std::to_wstring(i))) << i;
        EXPECT_EQ(cases[i].expected, ::GetPriorityClass(board)) << ts::Utf8(cases[i].arg);
        gates[i]->Release();
    }
    Close(board);
}

// Sends a long list of commands in one run, each followed by its own marker, and cuts the trace at
// the markers to see what each command caused. Replies that come later from workers are checked at
// the end.
TEST_F(BridgeTest, ModuleCommandsReachTheirModulesWithTheirArguments)
{
    const std::wstring rss = L"<arg><msg>getRSS</msg><maxitem>10</maxitem><channel autoDownload=\"true\"><link>"
                             L"http://127.0.0.1/feed</link></channel></arg>";
    // The entries are those expected between the command and its marker; an empty list means that
    // the command must leave none.
    struct Case {
        const wchar_t* target;
        std::wstring xml;
        std::vector<std::wstring> entries;
    };
    // For startPump the leading number of the text is used, so "12 bands" gives 12, and the last
    // field is 1 only for the type "csv" in lower case. Without a bands element nothing is
    // started. The message stopPump is accepted in another letter case too.
    std::vector<Case> cases = {
        // The feed module's commands show in its replies, checked below.
        {L"_root.news", rss, {}},
        {L"_root.pod", L"<arg><msg>getPodcastCache</msg><podcast url=\"u\" download=\"1\"/></arg>", {}},
        {L"_root.pod", L"<arg><msg>getsetPodcastStatus</msg><podcast url=\"u\" played=\"1\"/></arg>", {}},
        {L"_root.photo",
         L"<arg><msg>resizePictureFiles</msg></arg>",
         {L"CPhotoModule::ResizePictureFiles\t_root.photo"}},
        {L"_root.cal",
         L"<arg><msg>updatePlan</msg><year>2026</year></arg>",
         {L"CCalendarModule::UpdatePlan\t_root.cal\t<arg><msg>updatePlan</msg><year>2026</year></arg>"}},
        {L"_root.cal",
         L"<arg><msg>updateMemo</msg><data>m</data></arg>",
         {L"CCalendarModule::UpdateMemo\t_root.cal\t<arg><msg>updateMemo</msg><data>m</data></arg>"}},
        {L"_root.spec",
         L"<arg><msg>startPump</msg><bands type=\"csv\">16</bands></arg>",
         {L"CMusicModule::StartPump\t_root.spec\t16\t1"}},
        {L"_root.spec",
         L"<arg><msg>startPump</msg><bands type=\"CSV\">8</bands></arg>",
         {L"CMusicModule::StartPump\t_root.spec\t8\t0"}},
        {L"_root.spec",
         L"<arg><msg>startPump</msg><bands>12 bands</bands></arg>",
         {L"CMusicModule::StartPump\t_root.spec\t12\t0"}},
        {L"_root.spec", L"<arg><msg>startPump</msg></arg>", {}},
        {L"_root.spec", L"<arg><msg>stopPump</msg></arg>", {L"CMusicModule::StopPump\t_root.spec"}},
        {L"_root.spec", L"<arg><msg>StopPump</msg></arg>", {L"CMusicModule::StopPump\t_root.spec"}},
        {L"_root", L"<arg><msg>getSystemStatus</msg></arg>", {L"CFlashManager::SendWakeupTimerStatus"}},
        {L"_root", L"<arg><msg>GetRSS</msg></arg>", {}},
        {L"_root", L"<arg><msg>noSuchCommand</msg></arg>", {}},
        {L"_root", L"<arg><msg>registerModuleTimer</msg></arg>", {}},
    };
    for (const wchar_t* name :
         {L"getMusicPlaylist", L"controlMusicPlayer", L"setCustomPlaylist", L"shuffleMusicPlaylist", L"changeMusicMode",
          L"setVolume", L"registerForMusicStatusChanged", L"registerForMusicPlaylistChanged",
          L"unregisterForMusicStatusChanged", L"unregisterForMusicPlaylistChanged"}) {
        // The raw text, as the movie sent it (spaces and all), goes to the music module.
        std::wstring xml = L"<arg>  <msg>" + std::wstring(name) + L"</msg><value a='1'>x</value></arg>";
        // The empty field between the target and the text is part of the expected line, hence the
        // two tabs.
        cases.push_back({L"_root.music", xml, {L"CMusicModule::PostCommand\t_root.music\t\t" + xml}});
    }
    // A second refresh before the music module has carried out the first is dropped.
    std::wstring refresh = L"<arg><msg>refreshPlaylist</msg></arg>";
    cases.push_back({L"_root.music", refresh, {L"CMusicModule::PostCommand\t_root.music\t\t" + refresh}});
    cases.push_back({L"_root.music", refresh, {}});
    // The window's handle is known only once the board runs, so the expected line holds a
    // placeholder that is filled in after the start.
    cases.push_back({L"_root.cal",
                     L"<arg><msg>updateHoliday</msg><locale>jpn</locale></arg>",
                     {L"CCalendarModule::UpdateHoliday\t_root.cal\t<arg><msg>updateHoliday</msg><locale>jpn</locale>"
                      L"</arg>\t{window}"}});
    cases.push_back({L"_root.cal",
                     L"<arg><msg>updateForecast</msg></arg>",
                     {L"CCalendarModule::UpdateForecast\t_root.cal\t<arg><msg>updateForecast</msg></arg>\t{window}"}});

    std::vector<std::wstring> steps;
    // Markers are numbered like the cases, so case 3 ends at "m3".
    for (size_t i = 0; i < cases.size(); ++i) {
        steps.push_back(Command(cases[i].target, cases[i].xml));
        steps.push_back(Marker(L"m" + std::to_wstring(i)));
    }
    WriteMovie(steps);
    // A library import in progress keeps the music library from loading: the music commands wait in the
    // module's queue, so the first refresh is still pending when the second comes.
    HeldMutex importer(L"Global\\Orvel/KavImport");
    // Must be held before the board starts, or the library could load and empty the queue before
    // the second refresh arrives.
    ASSERT_TRUE(importer.Owned());
    HANDLE board = Start();
    HWND window = MainWindow(board);
    ASSERT_NE(nullptr, window);
    // Some entry points take the main window too.
    wchar_t handle[24];
    // Written with the same format as in the trace, as the entries are compared as text.
    swprintf(handle, 24, L"%p", static_cast<void*>(window));
    for (auto& c : cases) {
        for (auto& e : c.entries) {
            size_t at = e.find(L"{window}");
            if (at != std::wstring::npos) {
                // The placeholder, braces included, is 8 characters long.
                e.replace(at, 8, handle);
            }
        }
    }

    // The last marker stands behind all commands, so once it shows, the entries of every case are
    // complete and one reading of the trace will do.
    ASSERT_TRUE(WaitForEntry(MarkerEntry(L"m" + std::to_wstring(cases.size() - 1))));
    auto entries = Entries();
    // Each command's entries up to its marker.
    auto it = entries.begin();
    // Each search begins behind the previous marker, so the test also fails if commands are
    // handled in a different order from the one sent.
    for (size_t i = 0; i < cases.size(); ++i) {
        std::wstring marker = MarkerEntry(L"m" + std::to_wstring(i));
        auto end = std::find(it, entries.end(), marker);
        ASSERT_NE(entries.end(), end) << i;
        std::vector<std::wstring> got;
        for (auto e = it; e != end; ++e) {
            // The start-up's power-state post can arrive between any two commands, and so can the calendar's
            // completion codes, which its worker and its forecast post (checked by their replies below).
            if (e->rfind(L"CFlashManager::OnPowerState\t", 0) != 0 &&
                e->rfind(L"CCalendarModule::OnHolidayDownloaded\t", 0) != 0 &&
                e->rfind(L"CCalendarModule::OnForecastUpdated\t", 0) != 0) {
                got.push_back(*e);
            }
        }
        EXPECT_EQ(cases[i].entries, got) << ts::Utf8(cases[i].xml);
        it = end + 1;
    }
    // The feed module answers its commands (its own tests check how): no podcast "u" is known, and nothing
    // serves the feed. The calendar answers its four; the plan names only its year, so it is not stored and its
    // answer is the failure word; no holiday service is configured here, so the holiday request is a network
    // error. The bridge adds no reply of its own.
    const Reply podcastCache{L"_root.pod", L"setPodcastCache", L"<arg><podcast url=\"u\" status=\"Failed\"/></arg>"};
    const Reply podcastStatus{L"_root.pod", L"setPodcastStatus", L"<arg><podcast url=\"u\" status=\"Played\"/></arg>"};
    const std::vector<Reply> calendarReplies = {{L"_root.cal", L"planUpdated", L"networkError"},
                                                {L"_root.cal", L"memoUpdated", L""},
                                                {L"_root.cal", L"holidayUpdated", L"networkError"},
                                                {L"_root.cal", L"forecastUpdated", L"success"}};
    // Checks whether the late answers are in: the feed's reply and four that match the expected
    // calendar replies. It is polled because workers and downloads finish after the last marker.
    auto answered = [&] {
        bool rss = false;
        size_t calendar = 0;
        for (const auto& reply : Replies()) {
            rss = rss || (reply.target == L"_root.news" && reply.label == L"onRefreshRSS");
            calendar += std::count(calendarReplies.begin(), calendarReplies.end(), reply);
        }
        return rss && calendar >= calendarReplies.size();
    };
    ASSERT_TRUE(ts::WaitUntil(answered, 20000));
    std::vector<Reply> replies = Replies();
    EXPECT_NE(replies.end(), std::find(replies.begin(), replies.end(), podcastCache));
    EXPECT_NE(replies.end(), std::find(replies.begin(), replies.end(), podcastStatus));
    // Goes through every reply, not only the expected ones, so an additional answer from the
    // bridge would fail the test. The feed's reply is checked by its beginning and its status,
    // since the rest of its text is not fixed here.
    for (const auto& reply : replies) {
        if (reply.label == L"onRefreshRSS") {
            EXPECT_EQ(0u, reply.xml.find(L"<arg><channel><link>http://127.0.0.1/feed</link>")) << reply;
            EXPECT_NE(std::wstring::npos, reply.xml.find(L"<status>Failed</status>")) << reply;
        } else {
            bool calendar = std::find(calendarReplies.begin(), calendarReplies.end(), reply) != calendarReplies.end();
            // getSystemStatus answers with the wake-up timer's status: no timer is set here.
            bool wakeup = reply == Reply{L"_root", L"onWakeupTimerStatus", L"<arg></arg>"};
            // The spectrum display registered by startPump is pumped until its stopPump.
            bool pump = reply.target == L"_root.spec" && reply.label == L"onPump";
            EXPECT_TRUE(reply == podcastCache || reply == podcastStatus || calendar || wakeup || pump) << reply;
        }
    }
    Close(board);
}

TEST_F(BridgeTest, GetTimeRepliesWithTheWorldClockUnlessTheRequestIsMalformed)
{
    // The second request has no time element and must stay unanswered; the marker after both shows
    // when that can be judged.
    WriteMovie({
        Command(L"_root.clock", L"<arg><msg>getTime</msg><time><locale>Tokyo Standard Time</locale>"
                                L"<daylightsaving>false</daylightsaving></time></arg>"),
        Command(L"_root.bad", L"<arg><msg>getTime</msg><place/></arg>"),
        Marker(L"end"),
    });
    HANDLE board = Start();
    ASSERT_TRUE(WaitForEntry(MarkerEntry(L"end")));
    auto replies = Replies();
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ(L"_root.clock", replies[0].target);
    EXPECT_EQ(L"onSetTime", replies[0].label);
    // The machine's own block and the one asked for.
    const std::wstring& xml = replies[0].xml;
    // The find result 0 means that the reply begins with this text, line breaks and tabs included.
    EXPECT_EQ(0u, xml.find(L"<arg>\r\n\t<time>\r\n")) << ts::Utf8(xml);
    size_t blocks = 0;
    // Counts the closing tags by moving one character past each match; two of them mean two time
    // blocks.
    for (size_t at = 0; (at = xml.find(L"</time>", at)) != std::wstring::npos; ++at) {
        ++blocks;
    }
    EXPECT_EQ(2u, blocks);
    // The closing tag has 6 characters, so nothing may follow it, not even a line break.
    EXPECT_EQ(xml.size() - 6, xml.rfind(L"</arg>"));
    Close(board);
}

// Registers two timers: the current hour, which has begun already and so is due at once, and a
// date in the next year, which must stay silent. That is why exactly one reply is expected.
TEST_F(BridgeTest, RegisterModuleTimerForAPastHourCallsBackAtOnceWithTheTimeNow)
{
    // Taken in UTC before the start and again after the marker. If the minute turns in between,
    // say from 14:07 to 14:08, a reply with either time passes.
    SYSTEMTIME before = {};
    ::GetSystemTime(&before);
    WriteMovie({
        Command(L"_root.clock",
                L"<arg><msg>registerModuleTimer</msg><time hour=\"" + std::to_wstring(before.wHour) + L"\" /></arg>"),
        Command(L"_root.later", L"<arg><msg>registerModuleTimer</msg><time year=\"" +
                                    std::to_wstring(before.wYear + 1) + L"\"/></arg>"),
        Marker(L"end"),
    });
    HANDLE board = Start();
    ASSERT_TRUE(WaitForEntry(MarkerEntry(L"end")));
    SYSTEMTIME after = {};
    ::GetSystemTime(&after);
    auto replies = Replies();
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ(L"_root.clock", replies[0].target);
    EXPECT_EQ(L"onModuleTimer", replies[0].label);
    // Numbers are written without leading zeros, so March is "3" and not "03".
    auto format = [](const SYSTEMTIME& t) {
        wchar_t xml[160];
        swprintf(xml, 160, L"<arg><time year=\"%u\" month=\"%u\" day=\"%u\" hour=\"%u\" minute=\"%u\" /></arg>",
                 t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute);
        return std::wstring(xml);
    };
    EXPECT_TRUE(replies[0].xml == format(before) || replies[0].xml == format(after)) << ts::Utf8(replies[0].xml);
    Close(board);
}

TEST_F(BridgeTest, OpenSettingStartsTheSettingsProgramAndWithoutItTheMovieGoesOn)
{
    // Sent after OpenSetting in both runs: its reply proves that the movie was not held up by
    // starting the settings program or by its absence.
    const std::wstring clock = Command(L"_root.clock", L"<arg><msg>getTime</msg><time><locale>Tokyo Standard Time"
                                                       L"</locale><daylightsaving>false</daylightsaving></time></arg>");
    WriteMovie({Command(L"_root", L"<arg><msg>OpenSetting</msg></arg>"), clock});
    auto clockReplied = [&] {
        return ts::WaitUntil(
            [&] {
                auto replies = Replies();
                return !replies.empty() && replies.back().label == L"onSetTime";
            },
            20000);
    };
    HANDLE board = Start();
    ASSERT_TRUE(clockReplied());
    // The settings program is a process of its own and may write its log after the clock's reply,
    // so it gets its own wait.
    ASSERT_TRUE(ts::WaitUntil([&] { return !SettingLog().empty(); }, 10000));
    // One line with nothing behind the tab: the program was started once and without arguments.
    EXPECT_EQ(std::vector<std::wstring>{L"args\t"}, SettingLog());
    Close(board);

    // Not installed: no start is tried, so no error box of the shell holds the next command.
    StagedFileAside aside(L"PeldaySetting.exe");
    ASSERT_TRUE(aside.Moved());
    ::DeleteFileW(m_flashLog.c_str());
    // The movie's log was deleted just before, so the clock's reply awaited next can come only
    // from this second run.
    board = Start();
    ASSERT_TRUE(clockReplied());
    // Only the board itself may be visible; an error box would make it two.
    EXPECT_EQ(1, VisibleWindows(board));
    Close(board);
    // This log was not deleted between the runs, so a single line means that the second run
    // started nothing.
    EXPECT_EQ(1u, SettingLog().size());
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(BridgeTest, AFirstStartWithMusicRaisesTheWakeupAlarmOnce)
{
    WriteMovie({Marker(L"end")});
    // Created before the start, so that a broadcast during start-up would be recorded too.
    ts::CommonMessageRecorder recorder;
    HANDLE board = Start(L"-WITHMUSIC");
    ASSERT_TRUE(WaitForEntry(MarkerEntry(L"end")));
    ASSERT_TRUE(WaitForEntry(L"CFlashManager::OnWakeupAlarm"));
    auto entries = Entries();
    // Waiting for the entry proves that the alarm came; the count proves that it did not come
    // twice.
    EXPECT_EQ(1, std::count(entries.begin(), entries.end(), L"CFlashManager::OnWakeupAlarm"));
    // The first copy posts the alarm to its own window; only a second start broadcasts it.
    for (const auto& message : recorder.Messages()) {
        EXPECT_NE(WPARAM(WP_WITHMUSIC), message.first);
    }
    auto r = Close(board);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
}

// Posts the programs' common message straight to the board's main window, with the code in wParam
// and its value in lParam. StartBoard has to run first, as it finds the window that Post uses.
class CommonMessageTest : public BridgeTest {
protected:
    void Post(WPARAM code, LPARAM lParam = 0) { EXPECT_TRUE(::PostMessageW(m_window, g_commonMessage, code, lParam)); }
    // Posts a code whose entry shows that everything posted before it was handled.
    bool Sync()
    {
        // Posted messages are handled in the order they were posted, so this entry appearing means
        // that all earlier ones are done. The number rises with each call, 100 and then 101, so an
        // old entry is not mistaken for the new one; it starts well above the 3 that a test posts
        // itself.
        std::wstring entry = L"CCalendarModule::OnHolidayDownloaded\t" + std::to_wstring(m_nextSync);
        Post(WP_HOLIDAY_DOWNLOADED, LPARAM(m_nextSync++));
        m_syncEntries.push_back(entry);
        return WaitForEntry(entry);
    }
    // The entries since the last call, without the sync entries.
    std::vector<std::wstring> NewEntries()
    {
        auto entries = Entries();
        std::vector<std::wstring> fresh;
        // Starts where the last call stopped. The position counts all entries, including the sync
        // entries left out of the result, so it stays in step with the trace.
        for (size_t i = m_seen; i < entries.size(); ++i) {
            if (std::find(m_syncEntries.begin(), m_syncEntries.end(), entries[i]) == m_syncEntries.end()) {
                fresh.push_back(entries[i]);
            }
        }
        m_seen = entries.size();
        return fresh;
    }
    // Starts the board with an empty movie and waits until start-up has settled. Without these
    // waits a late start-up entry could be taken for the effect of the first code a test posts.
    void StartBoard()
    {
        WriteMovie({});
        m_board = Start();
        ASSERT_TRUE(WaitForMovie());
        m_window = MainWindow(m_board);
        ASSERT_NE(nullptr, m_window);
        // Start-up posts the busy state to itself, and the music library's drain follows its load.
        ASSERT_TRUE(WaitForEntry(L"CFlashManager::OnPowerState\t0"));
        ASSERT_TRUE(WaitForEntry(L"CMusicModule::ProcessQueuedCommands"));
        // Called for its side effect: it skips the start-up entries, so that the test's first look
        // begins after them.
        NewEntries();
    }

    HANDLE m_board = nullptr;
    // Null until StartBoard has found the window.
    HWND m_window = nullptr;
    int m_nextSync = 100;
    std::vector<std::wstring> m_syncEntries;
    size_t m_seen = 0;
};

// Posts the codes one at a time and compares the entries each leaves. An empty list stands for a
// code or a value that nothing handles.
TEST_F(CommonMessageTest, EachCodeOfTheMainWindowReachesItsHandler)
{
    StartBoard();
    // Where the codes carry a value, the table checks each one: a volume of -1, 0 and 1 lowers,
    // mutes and raises, and 2 does nothing. For the music control, 0 and 0x120 lead to the same
    // stop as 4.
    struct Case {
        WPARAM code;
        LPARAM lParam;
        std::vector<std::wstring> entries;
    } cases[] = {
        {WP_SETTINGS_CHANGED, 0, {L"CFlashManager::ReloadSettings"}},
        // The alert stays open: the codes that follow are handled inside its loop.
        {WP_WITHMUSIC,
         0,
         {L"CFlashManager::OnWakeupAlarm", L"CMusicModule::StartWakeupMusic", L"CWakeupAlertDialog::DoModal"}},
        {WP_MUSIC_CONTROL, 1, {L"CMusicModule::Play"}},
        {WP_MUSIC_CONTROL, 2, {L"CMusicModule::Stop\t0"}},
        {WP_MUSIC_CONTROL, 3, {L"CMusicModule::Pause"}},
        {WP_MUSIC_CONTROL, 4, {L"CMusicModule::Stop\t1"}},
        {WP_MUSIC_CONTROL, 8, {L"CMusicModule::PlayPause"}},
        {WP_MUSIC_CONTROL, 0x10, {L"CMusicModule::NextTrack"}},
        {WP_MUSIC_CONTROL, 0x11, {L"CMusicModule::PreviousTrack"}},
        {WP_MUSIC_CONTROL, 0x8000, {L"CMusicModule::FastForward"}},
        {WP_MUSIC_CONTROL, 0x10000, {L"CMusicModule::Rewind"}},
        {WP_MUSIC_CONTROL, 0x120, {L"CMusicModule::Stop\t1"}},
        {WP_MUSIC_CONTROL, 0, {L"CMusicModule::Stop\t1"}},
        {WP_FEED_ADDED, 0, {L"CFlashManager::OnFeedAdded"}},
        {WP_HOLIDAY_DOWNLOADED, 3, {L"CCalendarModule::OnHolidayDownloaded\t3"}},
        {WP_FORECAST_UPDATED, 7, {L"CCalendarModule::OnForecastUpdated\t7"}},
        {0xABE00012, 0, {}},
        {WP_MUSIC_CONVERTER, 0, {L"CMusicModule::NextTrackWrap"}},
        {WP_MUSIC_DEVICE, 1, {L"CMusicModule::OnCdChanged\t1"}},
        {WP_MUSIC_DEVICE, 0, {L"CMusicModule::OnCdChanged\t0"}},
        {WP_POWER_STATE, 1, {L"CFlashManager::OnPowerState\t1", L"CFlashManager::SendPowerSavingMode\t1"}},
        {WP_MUSIC_READY, 0, {L"CMusicModule::ProcessQueuedCommands"}},
        {WP_MUSIC_VOLUME, -1, {L"CMusicModule::VolumeDown"}},
        {WP_MUSIC_VOLUME, 0, {L"CMusicModule::ToggleMute"}},
        {WP_MUSIC_VOLUME, 1, {L"CMusicModule::VolumeUp"}},
        {WP_MUSIC_VOLUME, 2, {}},
        {WP_MUSIC_REFRESH, 0, {L"CMusicModule::RefreshPlaylists"}},
        {0xABE0001A, 0, {}},
        {0xABE00024, 0, {}},
    };
    for (const auto& c : cases) {
        Post(c.code, c.lParam);
        // Without this wait, entries of one code could show up under the next.
        ASSERT_TRUE(Sync());
        auto entries = NewEntries();
        // The busy poll finds nothing busy after the reported state and ends it whenever it ticks.
        entries.erase(std::remove(entries.begin(), entries.end(), L"CFlashManager::SendPowerSavingMode\t0"),
                      entries.end());
        EXPECT_EQ(c.entries, entries) << std::hex << c.code << " " << c.lParam;
    }
    // Only the added feed is told to the movie; without cmf.dat the settings reload has nothing to tell.
    const auto replies = Replies();
    // The reply comes from the added feed; more than one would mean that another code told the
    // movie something.
    ASSERT_EQ(1u, replies.size());
    EXPECT_EQ(L"onSettingChanged", replies[0].label);
    EXPECT_TRUE(Boxes().empty());
    Close(m_board);
}

TEST_F(CommonMessageTest, PodcastStatusShowsItsMessageAndFlashKeyReachesTheMovie)
{
    StartBoard();
    // Only 2 and 3 have a message. The boxes are expected in the order posted, 207 for status 2
    // and then 206 for status 3, while 0 and 4 show none.
    for (LPARAM status : {LPARAM(2), LPARAM(3), LPARAM(0), LPARAM(4)}) {
        Post(WP_PODCAST_STATUS, status);
    }
    Post(WP_FLASH_KEY);
    ASSERT_TRUE(Sync());
    std::vector<std::wstring> boxes = {L"0x30\t" + LanguageString(207), L"0x30\t" + LanguageString(206)};
    EXPECT_EQ(boxes, Boxes());
    // Waits for the key's release, which is logged last, so that the press is in the log as well
    // when it is read below.
    ASSERT_TRUE(ts::WaitUntil(
        [&] {
            auto log = FlashLog();
            return std::find(log.begin(), log.end(), L"Key\tup\t255") != log.end();
        },
        10000));
    auto log = FlashLog();
    auto down = std::find(log.begin(), log.end(), L"Key\tdown\t255");
    auto up = std::find(log.begin(), log.end(), L"Key\tup\t255");
    // Also fails if the press is missing: the search then gives the end of the log, which is not
    // before the release.
    EXPECT_TRUE(down < up);
    Close(m_board);
}

TEST_F(CommonMessageTest, CodesForTheOtherProgramsAreIgnored)
{
    StartBoard();
    // The wake-up timer's re-arm and close, and the settings program's call to the front.
    for (WPARAM code : {WPARAM(WP_WAKEUP_REARM), WPARAM(WP_WAKEUP_CLOSE), WPARAM(WP_SETTINGS_TO_FRONT)}) {
        Post(code);
    }
    // Serves as the end mark: it is posted last, so its key in the movie's log shows that the
    // three codes before it have been dealt with.
    Post(WP_FLASH_KEY);
    ASSERT_TRUE(ts::WaitUntil(
        [&] {
            auto log = FlashLog();
            return std::find(log.begin(), log.end(), L"Key\tup\t255") != log.end();
        },
        10000));
    // The close code is meant for another program and must not end the board.
    EXPECT_EQ(WAIT_TIMEOUT, ::WaitForSingleObject(m_board, 0));
    EXPECT_TRUE(NewEntries().empty());
    EXPECT_TRUE(Replies().empty());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(SettingLog().empty());
    auto r = Close(m_board);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
}

// Two codes carry a pointer in their value. The board must not follow one that it did not issue,
// or it would crash or act on foreign memory.
TEST_F(CommonMessageTest, PointersThatThisProcessDidNotIssueAreIgnored)
{
    WriteUser(L"victim.txt", "keep me");
    StartBoard();
    // Values another program could post: small numbers, the image base of any 32-bit program, heap-like and
    // kernel addresses.
    for (LPARAM foreign : {LPARAM(1), LPARAM(0x00400000), LPARAM(0x00130000), LPARAM(0x7FFE0000),
                           static_cast<LPARAM>(0x80000000u), LPARAM(-1)}) {
        Post(WP_MUSIC_NOTIFY, foreign);
        Post(WP_DELETE_FILE_CONFIRM, foreign);
    }
    ASSERT_TRUE(Sync());
    // The process still running after the sync is the main result, as following one of these
    // values would most likely have ended it.
    EXPECT_EQ(WAIT_TIMEOUT, ::WaitForSingleObject(m_board, 0));
    EXPECT_TRUE(Replies().empty());
    EXPECT_TRUE(Boxes().empty());
    EXPECT_TRUE(ts::Exists(UserPath(L"victim.txt")));
    auto r = Close(m_board);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
}

TEST_F(CommonMessageTest, NothingIsHandledAfterWmClose)
{
    StartBoard();
    // Goes into the queue first, so the codes below are already waiting behind it when the window
    // closes.
    ASSERT_TRUE(::PostMessageW(m_window, WM_CLOSE, 0, 0));
    // The codes are chosen for their visible effects when handled: this one shows a box, the key
    // writes to the movie's log and the others leave trace entries.
    Post(WP_PODCAST_STATUS, 2);
    Post(WP_MUSIC_REFRESH);
    Post(WP_MUSIC_CONTROL, 1);
    Post(WP_FLASH_KEY);
    Post(WP_SETTINGS_CHANGED);
    // Only waits, since the close was already posted; the exit must be an ordinary one with code
    // 0.
    auto r = ts::WaitProcess(m_board, 20000);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(0u, r.exitCode);
    // The close itself detaches the music; nothing posted after it is handled.
    EXPECT_EQ(std::vector<std::wstring>{L"CMusicModule::Detach"}, NewEntries());
    EXPECT_TRUE(Boxes().empty());
    for (const auto& line : FlashLog()) {
        EXPECT_NE(0u, line.rfind(L"Key\t", 0)) << ts::Utf8(line);
    }
}

} // namespace
