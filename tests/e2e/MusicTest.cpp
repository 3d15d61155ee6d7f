// The staged board playing a library of generated tones through the stand-in framework: the movie registers,
// asks for the playlists, plays, pauses, seeks, goes on to the next track at the end of one, sets the volume
// and quits; a second start resumes the stored track; a wake-up with music plays the alarm's track; the
// spectrum of a 1 kHz tone; the play keys while music plays; a WMA file, a protected file and a disc go to
// their plug-ins.
#include "tests/support/BoardDriver.h"
#include "tests/support/E2eFixture.h"

#include "tests/support/MusicTestSupport.h"
#include "tests/support/TraceReader.h"
#include "tests/support/VirtualCd.h"
#include "base/CommonMessage.h"
#include "base/RegistryUtil.h"
#include "framework/Trace.h"
#include "standins/vaultune/VaultuneStandin.h"
#include "standins/vaultune/VltStandinFile.h"

#include <algorithm>
#include <cwchar>
#include <regex>

namespace {

const wchar_t kMusicKey[] = L"SOFTWARE\\Norvane Corporation\\Orvel\\Music";
const wchar_t kTimerKey[] = L"Software\\Norvane Corporation\\Orvel\\Timer";
constexpr DWORD kBoundMs = 60000;
constexpr wchar_t kMusic[] = L"_root.music";

std::string Command(const std::wstring& target, const std::wstring& xml)
{
    return "fscommand\t" + ts::Utf8(target) + "\t" + ts::Utf8(xml) + "\n";
}
std::string Music(const std::wstring& xml)
{
    return Command(kMusic, L"<arg>" + xml + L"</arg>");
}
std::string Control(const std::wstring& command, const std::wstring& value = {})
{
    return Music(L"<msg>controlMusicPlayer</msg><command>" + command + L"</command>" +
                 (value.empty() ? L"" : L"<value>" + value + L"</value>"));
}
std::string Wait(int ms)
{
    return "wait " + std::to_string(ms) + "\n";
}
// Registration; the library loads meanwhile. The commands that follow wait for the answer to the playlist
// listener, which comes once the library is ready: commands queued during the load are carried out newest
// first, so a command sent earlier could overtake the ones before it.
std::string Register()
{
    return Music(L"<msg>registerForMusicStatusChanged</msg>") + Music(L"<msg>registerForMusicPlaylistChanged</msg>") +
           "until setMusicAllPlaylist\n";
}

struct Status {
    std::wstring title, status;
    int position = -1;
};

std::wstring Attribute(const std::wstring& xml, const std::wstring& name)
{
    const std::wstring key = L" " + name + L"=\"";
    const size_t start = xml.find(key);
    if (start == std::wstring::npos) {
        return L"";
    }
    const size_t from = start + key.size();
    return xml.substr(from, xml.find(L'"', from) - from);
}

class MusicTest : public E2eTest {
protected:
    void SetUp() override
    {
        E2eTest::SetUp();
        m_trace = m_dir / L"trace.log";
        m_gainwickLog = m_dir / L"gainwick.log";
        const std::wstring folder = m_dir / L"Music";
        ASSERT_TRUE(ts::MakeDirs(folder));
        struct Track {
            const wchar_t* key;
            const wchar_t* title;
            double seconds;
        };
        // One ends soon after the seek; Two plays on for the rest of a run.
        const Track tracks[] = {{L"k1", L"One", 2.5}, {L"k2", L"Two", 20.0}, {L"k3", L"Three", 20.0}};
        std::wstring library = L"folder\t" + folder + L"\n";
        std::wstring members;
        int number = 0;
        for (const Track& t : tracks) {
            const std::wstring path = folder + L"\\" + t.title + L".wav";
            ASSERT_TRUE(mt::WriteToneWav(path, 1, 16, 44100, t.seconds, 1000.0));
            library += std::wstring(L"track\t") + folder + L"\t-1=" + t.key + L"\t224=" + path + L"\t-3=" + t.title +
                       L"\t216=Tones\t214=Oscillator\n";
            const std::wstring order = std::to_wstring(++number);
            for (const wchar_t* group : {L"al1", L"ar1", L"ge1"}) {
                members += std::wstring(L"member\t") + group + L"\t199=" + t.key + L"\t-4=" + order + L"\n";
            }
        }
        library += L"group\t" + folder + L"\t101\t-1=al1\t-3=Tones\t215=Tones\t214=Oscillator\n";
        library += L"group\t" + folder + L"\t110\t-1=ar1\t-3=Oscillator\n";
        library += L"group\t" + folder + L"\t111\t-1=ge1\t-3=Test\n";
        library += members;
        const std::wstring libraryFile = m_dir / L"library.txt";
        ASSERT_TRUE(ts::WriteFileBytes(libraryFile, ts::Utf8(library)));
        m_extraEnv = {std::wstring(fw::kTraceEnvironment) + L"=" + m_trace, L"MUSICLIBRARY_STANDIN_FILE=" + libraryFile,
                      L"KAVCS_STANDIN_RENDERER=null", L"GAINWICK_STANDIN_LOG=" + m_gainwickLog};
        for (const wchar_t* name : {L"Mode", L"SongID", L"PlaylistID", L"Status", L"SpectrumType"}) {
            DeleteRegValue(HKEY_CURRENT_USER, kMusicKey, name);
        }
        for (const wchar_t* name : {L"SongID", L"PlaylistID", L"SetVolume", L"Volume"}) {
            DeleteRegValue(HKEY_CURRENT_USER, kTimerKey, name);
        }
        ASSERT_TRUE(ts::MakeDirs(ts::UserModulesDir()));
        ASSERT_TRUE(
            ts::WriteFileBytes(ts::UserModulesDir() + L"\\data.xml", "<conf_data><locale>gbr</locale></conf_data>"));
    }

    void WriteMovie(const std::string& steps)
    {
        ASSERT_TRUE(ts::WriteFileBytes(ts::UserModulesDir() + L"\\main.swf", "wait 200\n" + steps));
        ::DeleteFileW(m_flashLog.c_str());
    }

    // The statuses the music clip was told, in order.
    std::vector<Status> Statuses() const
    {
        std::vector<Status> statuses;
        for (const MovieReply& r : MovieReplies()) {
            if (r.target == kMusic && r.label == L"onMusicStatusChanged") {
                const std::wstring position = Attribute(r.param, L"position");
                statuses.push_back({Attribute(r.param, L"title"), Attribute(r.param, L"status"),
                                    position.empty() ? -1 : _wtoi(position.c_str())});
            }
        }
        return statuses;
    }
    bool Told(const std::wstring& title, const std::wstring& status) const
    {
        const auto all = Statuses();
        return std::any_of(all.begin(), all.end(),
                           [&](const Status& s) { return s.title == title && s.status == status; });
    }
    bool WaitForStatus(const std::wstring& title, const std::wstring& status) const
    {
        return ts::WaitUntil([&] { return Told(title, status); }, kBoundMs, 100);
    }
    std::vector<std::wstring> Labels(const std::wstring& label) const
    {
        std::vector<std::wstring> params;
        for (const MovieReply& r : MovieReplies()) {
            if (r.label == label) {
                params.push_back(r.param);
            }
        }
        return params;
    }
    std::vector<std::wstring> Entries() const { return ts::TraceTexts(m_trace, L"module"); }
    size_t CountEntries(const std::wstring& entry) const
    {
        const auto lines = Entries();
        return size_t(std::count(lines.begin(), lines.end(), entry));
    }
    // Everything posted to the board before has been handled.
    bool Barrier(const BoardDriver& board)
    {
        const std::wstring entry = L"CCalendarModule::OnHolidayDownloaded\t" + std::to_wstring(++m_barriers);
        board.PostCommon(WP_HOLIDAY_DOWNLOADED, m_barriers);
        return ts::WaitUntil([&] { return CountEntries(entry) >= 1; }, 20000);
    }
    static std::wstring MusicString(const wchar_t* name)
    {
        std::wstring value;
        return GetRegString(HKEY_CURRENT_USER, kMusicKey, name, value) ? value : L"<none>";
    }
    static DWORD MusicDword(const wchar_t* name)
    {
        DWORD value = 0xFFFFFFFF;
        GetRegDword(HKEY_CURRENT_USER, kMusicKey, name, value);
        return value;
    }

    std::wstring m_trace, m_gainwickLog;
    int m_barriers = 0;
};

TEST_F(MusicTest, PlaysPausesSeeksMovesOnSetsTheVolumeAndResumesTheStoredTrack)
{
    // SetTrack 0 waits out the player's repeat guard, which counts from its start.
    WriteMovie(Register() + Music(L"<msg>changeMusicMode</msg><mode>Album</mode>") + Wait(1600) +
               Control(L"SetTrack", L"0") + Wait(800) + Control(L"PlayPause") + Wait(600) + Control(L"Seek", L"1500") +
               Wait(600) + Control(L"PlayPause") + Wait(3000) + Music(L"<msg>setVolume</msg><volume>30</volume>") +
               Music(L"<msg>setVolume</msg>"));
    HANDLE board = Start();
    ASSERT_NE(nullptr, board);
    EXPECT_TRUE(ts::WaitUntil([&] { return !Labels(L"onSetVolume").empty() && Told(L"Two", L"Play"); }, kBoundMs, 100));
    EXPECT_FALSE(Close(board).timedOut);
    // The music commands left no failure in the trace: the bridge does not report PostCommand's fixed E_ABORT
    // as one, and the player's calls that the module now traces all succeeded.
    for (const ts::TraceLine& line : ts::ReadTraceLines(m_trace)) {
        if (line.context == L"bridge" || line.context == L"music module") {
            EXPECT_EQ(std::wstring::npos, line.text.find(L" failed")) << ts::Utf8(line.raw);
        }
    }

    const std::vector<std::wstring> all = Labels(L"setMusicAllPlaylist");
    ASSERT_FALSE(all.empty());
    EXPECT_NE(std::wstring::npos, all.front().find(L"Tones")) << ts::Utf8(all.front());
    EXPECT_EQ(std::vector<std::wstring>{L"<arg><volume>30</volume><mute>false</mute></arg>"}, Labels(L"onSetVolume"));

    // One plays, pauses, is sought to 1.5 s while paused, plays on and ends; Two follows.
    const auto statuses = Statuses();
    auto at = [&](const std::wstring& title, const std::wstring& status, size_t from) {
        for (size_t i = from; i < statuses.size(); ++i) {
            if (statuses[i].title == title && statuses[i].status == status) {
                return i;
            }
        }
        return statuses.size();
    };
    const size_t playing = at(L"One", L"Play", 0);
    const size_t paused = at(L"One", L"Pause", playing);
    ASSERT_LT(paused, statuses.size());
    EXPECT_LT(statuses[paused].position, 1500);
    size_t sought = paused;
    while (sought < statuses.size() && !(statuses[sought].title == L"One" && statuses[sought].position >= 1500)) {
        ++sought;
    }
    ASSERT_LT(sought, statuses.size());
    EXPECT_NE(L"Play", statuses[sought].status);
    const size_t next = at(L"Two", L"Play", sought);
    EXPECT_LT(next, statuses.size());

    EXPECT_EQ(3u, MusicDword(L"Mode"));
    EXPECT_EQ(L"k2", MusicString(L"SongID"));
    EXPECT_EQ(L"al1", MusicString(L"PlaylistID"));
    // Left paused by the close.
    EXPECT_EQ(3u, MusicDword(L"Status"));
    const auto volume = ts::ReadLogLines(m_gainwickLog);
    EXPECT_NE(volume.end(), std::find(volume.begin(), volume.end(), L"SetVolume\t30"));

    // The next start shows the stored track, and play goes on with it.
    WriteMovie(Register() + Control(L"PlayPause"));
    board = Start();
    ASSERT_NE(nullptr, board);
    EXPECT_TRUE(WaitForStatus(L"Two", L"Play"));
    EXPECT_FALSE(Close(board).timedOut);
    const auto resumed = Statuses();
    ASSERT_FALSE(resumed.empty());
    EXPECT_EQ(L"Two", resumed.front().title);
    EXPECT_NE(L"Play", resumed.front().status);
}

TEST_F(MusicTest, AWakeupWithMusicPlaysTheAlarmsTrack)
{
    SetRegString(HKEY_CURRENT_USER, kTimerKey, L"SongID", L"k3");
    SetRegString(HKEY_CURRENT_USER, kTimerKey, L"PlaylistID", L"al1");
    SetRegDword(HKEY_CURRENT_USER, kTimerKey, L"SetVolume", 1);
    SetRegDword(HKEY_CURRENT_USER, kTimerKey, L"Volume", 65);
    // The alarm arrives at once, while the library still loads: the music waits for it.
    WriteMovie(Register());
    HANDLE board = Start(L"-WITHMUSIC");
    ASSERT_NE(nullptr, board);
    EXPECT_TRUE(WaitForStatus(L"Three", L"Play"));
    EXPECT_FALSE(Close(board).timedOut);
    EXPECT_EQ(3u, MusicDword(L"Mode"));
    EXPECT_EQ(L"k3", MusicString(L"SongID"));
    const auto volume = ts::ReadLogLines(m_gainwickLog);
    EXPECT_NE(volume.end(), std::find(volume.begin(), volume.end(), L"SetVolume\t65"));
}

TEST_F(MusicTest, AModeChangeEndsTheCustomPlaylistsTarget)
{
    const std::wstring folder = m_dir / L"Music";
    WriteMovie(Register() +
               Command(L"_root.custom", L"<arg><msg>setCustomPlaylist</msg><item><path>" + folder +
                                            L"\\Three.wav</path></item><item><path></path></item><item><path>" +
                                            folder + L"\\One.wav</path></item></arg>") +
               Wait(1500) + Music(L"<msg>changeMusicMode</msg><mode>Album</mode>") + Control(L"SetTrack", L"1"));
    HANDLE board = Start();
    ASSERT_NE(nullptr, board);
    EXPECT_TRUE(WaitForStatus(L"Two", L"Play"));
    EXPECT_FALSE(Close(board).timedOut);
    const std::vector<MovieReply> replies = MovieReplies();
    const auto ended =
        std::find(replies.begin(), replies.end(), MovieReply{L"_root.custom", L"onChangeMusicMode", L""});
    ASSERT_NE(replies.end(), ended);
    // Told the status while its list played, and nothing once the mode changed.
    const auto custom = [](const MovieReply& r) { return r.target == L"_root.custom"; };
    const auto first = std::find_if(replies.begin(), replies.end(), custom);
    ASSERT_LT(first, ended);
    EXPECT_EQ(L"onMusicStatusChanged", first->label);
    EXPECT_EQ(replies.end(), std::find_if(ended + 1, replies.end(), custom));
    EXPECT_NE(replies.end(), std::find_if(ended + 1, replies.end(), [](const MovieReply& r) {
                  return r.target == kMusic && r.label == L"onChangeMusicMode";
              }));
}

TEST_F(MusicTest, ASpectrumOfAThousandHertzPeaksInTheBandOfBin46)
{
    // Band peaks: bin 46 (1000 Hz at 44.1 kHz over 2048 samples) lies in the fifth of eight bands, 32..76.
    SetRegDword(HKEY_CURRENT_USER, kMusicKey, L"SpectrumType", 2);
    WriteMovie(Register() + Music(L"<msg>changeMusicMode</msg><mode>Album</mode>") + Control(L"SetTrack", L"1") +
               Wait(1500) + Command(L"_root.spectrum", L"<arg><msg>startPump</msg><bands>8</bands></arg>") +
               Wait(1500) + Command(L"_root.spectrum", L"<arg><msg>stopPump</msg></arg>"));
    HANDLE board = Start();
    ASSERT_NE(nullptr, board);
    const std::wregex freq(L"<freq>([0-9.]+)</freq>");
    auto peaks = [&] {
        std::vector<int> found;
        for (const std::wstring& param : Labels(L"onPump")) {
            const size_t end = param.find(L"</channel>");
            std::vector<double> levels;
            for (std::wsregex_iterator it(param.begin(), param.begin() + (end == std::wstring::npos ? 0 : end), freq),
                 stop;
                 it != stop; ++it) {
                levels.push_back(std::stod((*it)[1].str()));
            }
            if (levels.size() == 8 && *std::max_element(levels.begin(), levels.end()) > 0.0) {
                found.push_back(int(std::max_element(levels.begin(), levels.end()) - levels.begin()));
            }
        }
        return found;
    };
    EXPECT_TRUE(ts::WaitUntil([&] { return peaks().size() >= 5; }, kBoundMs, 200));
    EXPECT_FALSE(Close(board).timedOut);
    const std::vector<int> found = peaks();
    ASSERT_GE(found.size(), 5u);
    for (int band : found) {
        EXPECT_EQ(4, band);
    }
}

TEST_F(MusicTest, ThePlayKeysLeaveMusicThatPlaysAlone)
{
    WriteMovie(Register() + Music(L"<msg>changeMusicMode</msg><mode>Album</mode>") + Control(L"SetTrack", L"1"));
    BoardDriver board(Start());
    ASSERT_NE(nullptr, board.WaitForWindow());
    ASSERT_TRUE(WaitForStatus(L"Two", L"Play"));
    const size_t before = CountEntries(L"CMusicModule::PlayPause");

    // The media key's play while music plays: no F6, so no play/pause.
    board.PostAppCommand(APPCOMMAND_MEDIA_PLAY);
    ASSERT_TRUE(Barrier(board));
    // The remote's play while music plays: the F6 that its driver sends next is swallowed once.
    const UINT remote = ::RegisterWindowMessageW(L"RCMD{901763EE-F9D6-44c1-B4BE-04979E7DCD21}");
    DWORD_PTR ignored = 0;
    ASSERT_NE(0, ::SendMessageTimeoutW(board.Window(), remote, 1, 513, SMTO_ABORTIFHUNG, 10000, &ignored));
    board.PostKey(VK_F6);
    ASSERT_TRUE(Barrier(board));
    EXPECT_EQ(before, CountEntries(L"CMusicModule::PlayPause"));
    EXPECT_TRUE(ts::WaitUntil([&] { return Statuses().size() > 0 && Statuses().back().status == L"Play"; }, 5000));

    // The next F6 is the user's: it pauses.
    board.PostKey(VK_F6);
    ASSERT_TRUE(Barrier(board));
    EXPECT_EQ(before + 1, CountEntries(L"CMusicModule::PlayPause"));
    EXPECT_TRUE(WaitForStatus(L"Two", L"Pause"));
    EXPECT_FALSE(Close(m_started.back()).timedOut);
}

} // namespace

// A WMA file goes to the WMA plug-in beside the framework, whose converter hosts the system's player control in
// the board's process, where the Flash control's host has already set up the control hosting. (Wine's control
// cannot decode a real WMA stream here, so the file holds a WAVE stream.)
TEST_F(MusicTest, AWmaFileIsOpenedByThePlugInInsideTheBoard)
{
    const std::wstring folder = m_dir / L"Music";
    const std::wstring wma = folder + L"\\Wave.wma";
    ASSERT_TRUE(mt::WriteToneWav(wma, 1, 16, 44100, 1.5, 1000.0));
    const std::wstring kavcsLog = m_dir / L"kavcs.log";
    m_extraEnv.push_back(L"KAVCS_STANDIN_LOG=" + kavcsLog);
    WriteMovie(Register() +
               Command(L"_root.custom", L"<arg><msg>setCustomPlaylist</msg><item><path>" + wma +
                                            L"</path></item><item><path>" + folder +
                                            L"\\Three.wav</path></item></arg>") +
               Wait(500) + Control(L"PlayPause"));
    HANDLE board = Start();
    ASSERT_NE(nullptr, board);
    const std::wstring pluginClass = L"route\t9\t{4176130D-A196-458A-9155-4CBFF085CA93}";
    EXPECT_TRUE(ts::WaitUntil(
        [&] {
            const auto lines = ts::ReadLogLines(kavcsLog);
            return std::find(lines.begin(), lines.end(), pluginClass) != lines.end();
        },
        kBoundMs, 100))
        << ts::ReadFileOr(kavcsLog);
    EXPECT_FALSE(Close(board).timedOut);
    // The converter made its host window and the control in it: no failure on the way.
    const std::string trace = ts::ReadFileOr(m_trace);
    EXPECT_EQ(std::string::npos, trace.find("AxHost.cpp")) << trace;
    EXPECT_EQ(std::string::npos, trace.find("WmaFileConverter.cpp")) << trace;
}

// WMA files that cannot be decoded (an empty file, the ASF header's GUID and junk, a device name) once ended
// the board inside the player control: the plug-in refuses them before the control sees them, and the
// custom list moves on to the file after them.
TEST_F(MusicTest, WmaFilesThatCannotBeDecodedAreSkippedAndTheListMovesOn)
{
    const std::wstring folder = m_dir / L"Music";
    const std::wstring empty = folder + L"\\Empty.wma";
    const std::wstring junk = folder + L"\\Junk.wma";
    ASSERT_TRUE(ts::WriteFileBytes(empty, ""));
    const std::string headerGuid("\x30\x26\xB2\x75\x8E\x66\xCF\x11\xA6\xD9\x00\xAA\x00\x62\xCE\x6C", 16);
    ASSERT_TRUE(ts::WriteFileBytes(junk, headerGuid + std::string(4096, '\x5A')));
    const std::wstring next = folder + L"\\Three.wav";
    const std::wstring kavcsLog = m_dir / L"kavcs.log";
    m_extraEnv.push_back(L"KAVCS_STANDIN_LOG=" + kavcsLog);
    std::wstring items;
    for (const std::wstring& path : {empty, junk, folder + L"\\CON.wma", next}) {
        items += L"<item><path>" + path + L"</path></item>";
    }
    WriteMovie(Register() + Command(L"_root.custom", L"<arg><msg>setCustomPlaylist</msg>" + items + L"</arg>"));
    HANDLE board = Start();
    ASSERT_NE(nullptr, board);
    EXPECT_TRUE(ts::WaitUntil(
        [&] {
            for (const std::wstring& line : ts::ReadLogLines(kavcsLog)) {
                if (line.compare(0, 13 + next.size(), L"player-open\t" + next + L"\t") == 0) {
                    return true;
                }
            }
            return false;
        },
        kBoundMs, 100))
        << ts::ReadFileOr(kavcsLog);
    DWORD code = STILL_ACTIVE;
    ASSERT_TRUE(::GetExitCodeProcess(board, &code));
    EXPECT_EQ(STILL_ACTIVE, code) << "the board ended";
    EXPECT_FALSE(Close(board).timedOut);
}

// A custom list of 20,000 entries that exist but do not play, and device names: the board gives up after the
// run of failures a list is allowed, answers the movie and closes when asked.
TEST_F(MusicTest, AHugeCustomListOfFilesThatDoNotPlayLeavesTheBoardFree)
{
    wchar_t windows[MAX_PATH] = {};
    ASSERT_NE(0u, ::GetWindowsDirectoryW(windows, MAX_PATH));
    const std::wstring ini = std::wstring(windows) + L"\\win.ini";
    std::wstring items;
    for (int i = 0; i < 10000; ++i) {
        items += L"<item><path>" + ini + L"</path></item><item><path>CON</path></item>";
    }
    WriteMovie(Register() + Command(L"_root.custom", L"<arg><msg>setCustomPlaylist</msg>" + items + L"</arg>") +
               Music(L"<msg>getMusicPlaylist</msg><head>0</head><length>5</length>"));
    HANDLE board = Start();
    ASSERT_NE(nullptr, board);
    // The command after the list is answered.
    EXPECT_TRUE(ts::WaitUntil([&] { return !Labels(L"setMusicPlaylist").empty(); }, kBoundMs, 200));
    EXPECT_FALSE(Close(board).timedOut);
}

TEST_F(MusicTest, ADiscInAVirtualDriveIsListedPlayedAndPlayedOn)
{
    // Three tracks of a 1 kHz tone on a folder mapped as CD drive V:, read by the stand-in CD source.
    ts::VirtualCdDrive drive(L'V', m_dir / L"disc");
    ASSERT_TRUE(drive.Mapped());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(drive.AddTrack(2.5));
    }
    const std::wstring sourceLog = m_dir / L"cdsrc.log";
    const std::wstring kavcsLog = m_dir / L"kavcs.log";
    m_extraEnv.push_back(L"ZELCDSRC_LOG=" + sourceLog);
    m_extraEnv.push_back(L"KAVCS_STANDIN_LOG=" + kavcsLog);
    WriteMovie(Register() + Music(L"<msg>changeMusicMode</msg><mode>CD</mode>") + Wait(1500) +
               Music(L"<msg>getMusicPlaylist</msg><head>0</head><length>10</length>") + Control(L"SetTrack", L"0") +
               Wait(1500) + Command(L"_root.spectrum", L"<arg><msg>startPump</msg><bands>8</bands></arg>") +
               Wait(1000) + Command(L"_root.spectrum", L"<arg><msg>stopPump</msg></arg>"));
    HANDLE board = Start();
    ASSERT_NE(nullptr, board);
    auto sourceSaw = [&](const std::wstring& line) {
        const auto lines = ts::ReadLogLines(sourceLog);
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    // The framework routes the disc to the CD plug-in; the player reads drive V: and runs into track 2.
    EXPECT_TRUE(ts::WaitUntil([&] { return sourceSaw(L"load :CDDA:V"); }, kBoundMs, 100)) << ts::ReadFileOr(sourceLog);
    EXPECT_TRUE(ts::WaitUntil([&] { return sourceSaw(L"notify 101 2"); }, kBoundMs, 100)) << ts::ReadFileOr(sourceLog);
    EXPECT_TRUE(ts::WaitUntil([&] { return !Labels(L"onPump").empty(); }, kBoundMs, 200));
    EXPECT_TRUE(ts::WaitUntil([&] { return Told(L"", L"Play") || !Statuses().empty(); }, kBoundMs, 100));
    // Played on: when the first track has ended, the board tells the music clip that the second one plays.
    auto toldTrack = [&](const wchar_t* track) {
        const auto replies = MovieReplies();
        return std::any_of(replies.begin(), replies.end(), [&](const MovieReply& r) {
            return r.target == kMusic && r.label == L"onMusicStatusChanged" && Attribute(r.param, L"track") == track &&
                   Attribute(r.param, L"status") == L"Play";
        });
    };
    EXPECT_TRUE(ts::WaitUntil([&] { return toldTrack(L"1"); }, kBoundMs, 100));
    EXPECT_TRUE(ts::WaitUntil([&] { return toldTrack(L"2"); }, kBoundMs, 200));
    EXPECT_FALSE(Close(board).timedOut);

    const auto kavcs = ts::ReadLogLines(kavcsLog);
    EXPECT_NE(kavcs.end(), std::find(kavcs.begin(), kavcs.end(), L"route\t8\t{3A1CC567-D82A-4666-B10B-85315480BD1C}"))
        << ts::ReadFileOr(kavcsLog);
    // The mode reply counts the disc's tracks, and the playlist lists each of them.
    bool mode = false;
    size_t items = 0;
    for (const MovieReply& r : MovieReplies()) {
        mode = mode || r.param.find(L"<mode>CD</mode><size>3</size>") != std::wstring::npos;
        for (const wchar_t* track : {L"track=\"1\"", L"track=\"2\"", L"track=\"3\""}) {
            items += r.param.find(track) != std::wstring::npos ? 1 : 0;
        }
    }
    EXPECT_TRUE(mode);
    EXPECT_GE(items, 3u);
}

// The same disc through the MCI player: a framework that marks CD sources for MCI playback (property 11130)
// gets the plug-in's MCI front over ZelCdaPlay, which plays the disc through the cdaudio driver (here the MCI
// fake over drive V:) and goes on to the next track.
TEST_F(MusicTest, ADiscPlaysOnThroughTheMciPlayerWhenTheFrameworkAsksForIt)
{
    ts::VirtualCdDrive drive(L'V', m_dir / L"disc");
    ASSERT_TRUE(drive.Mapped());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(drive.AddTrack(2.5));
    }
    wchar_t program[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, program, MAX_PATH);
    std::wstring driver(program);
    driver = driver.substr(0, driver.find_last_of(L'\\') + 1) + L"CdAudioFake.drv";
    ASSERT_TRUE(ts::Exists(driver));
    struct MciDriver {
        explicit MciDriver(const std::wstring& file) { SetRegString(HKEY_LOCAL_MACHINE, kMciKey, L"cdaudio", file); }
        ~MciDriver() { DeleteRegValue(HKEY_LOCAL_MACHINE, kMciKey, L"cdaudio"); }
        const wchar_t* kMciKey = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\MCI";
    } mciDriver(driver);
    const std::wstring mciLog = m_dir / L"mci.log";
    const std::wstring kavcsLog = m_dir / L"kavcs.log";
    m_extraEnv.push_back(L"CDAUDIO_FAKE_LOG=" + mciLog);
    m_extraEnv.push_back(L"KAVCS_STANDIN_LOG=" + kavcsLog);
    m_extraEnv.push_back(L"KAVCS_STANDIN_CD_MCI=1");
    WriteMovie(Register() + Music(L"<msg>changeMusicMode</msg><mode>CD</mode>") + Wait(1500) +
               Music(L"<msg>getMusicPlaylist</msg><head>0</head><length>10</length>") + Control(L"SetTrack", L"0"));
    HANDLE board = Start();
    ASSERT_NE(nullptr, board);
    auto toldTrack = [&](const wchar_t* track) {
        const auto replies = MovieReplies();
        return std::any_of(replies.begin(), replies.end(), [&](const MovieReply& r) {
            return r.target == kMusic && r.label == L"onMusicStatusChanged" && Attribute(r.param, L"track") == track &&
                   Attribute(r.param, L"status") == L"Play";
        });
    };
    auto mciSaw = [&](const std::wstring& prefix) {
        const auto lines = ts::ReadLogLines(mciLog);
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::wstring& l) { return l.compare(0, prefix.size(), prefix) == 0; });
    };
    EXPECT_TRUE(ts::WaitUntil([&] { return mciSaw(L"open V:") && mciSaw(L"play "); }, kBoundMs, 100))
        << ts::ReadFileOr(mciLog);
    EXPECT_TRUE(ts::WaitUntil([&] { return toldTrack(L"1"); }, kBoundMs, 100));
    EXPECT_TRUE(ts::WaitUntil([&] { return toldTrack(L"2"); }, kBoundMs, 200)) << ts::ReadFileOr(mciLog);
    EXPECT_FALSE(Close(board).timedOut);
    const auto kavcs = ts::ReadLogLines(kavcsLog);
    EXPECT_NE(kavcs.end(), std::find(kavcs.begin(), kavcs.end(), L"cd source for the MCI player"))
        << ts::ReadFileOr(kavcsLog);
}

// A protected file in the custom playlist goes to the protected-audio plug-in, whose handler plays it to its
// end through the framework's events; the next item follows.
TEST_F(MusicTest, AProtectedFilePlaysToItsEndThroughItsPlugInAndTheNextTrackFollows)
{
    const std::wstring folder = m_dir / L"Music";
    const std::wstring vault = folder + L"\\Vault.vlt";
    vaultune_standin::FileContent content;
    content.rate = 44100;
    content.samples = vaultune_standin::ToneSamples(content, 1500);
    ASSERT_TRUE(vaultune_standin::WriteProtectedFile(vault, content));
    const std::wstring kavcsLog = m_dir / L"kavcs.log";
    const std::wstring vaultuneLog = m_dir / L"vaultune.log";
    m_extraEnv.push_back(L"KAVCS_STANDIN_LOG=" + kavcsLog);
    m_extraEnv.push_back(std::wstring(vaultune_standin::kLogVariable) + L"=" + vaultuneLog);
    const std::wstring next = folder + L"\\Three.wav";
    WriteMovie(Register() +
               Command(L"_root.custom", L"<arg><msg>setCustomPlaylist</msg><item><path>" + vault +
                                            L"</path></item><item><path>" + next + L"</path></item></arg>") +
               Wait(500) + Control(L"PlayPause"));
    HANDLE board = Start();
    ASSERT_NE(nullptr, board);
    const auto logged = [](const std::wstring& log, const std::wstring& start) {
        const auto lines = ts::ReadLogLines(log);
        return std::find_if(lines.begin(), lines.end(), [&](const std::wstring& line) {
                   return line.compare(0, start.size(), start) == 0;
               }) != lines.end();
    };
    // The first listener's restore opens a library track of its own choosing, which may be Three.wav too: the
    // next item counts only when it opens after the protected file went to its plug-in.
    const std::wstring routed = L"route\t9\t{DF66B86F-2057-49DE-B466-3009414601A1}";
    const auto nextAfterProtected = [&] {
        const auto lines = ts::ReadLogLines(kavcsLog);
        const std::wstring open = L"player-open\t" + next + L"\t";
        const auto plugIn = std::find(lines.begin(), lines.end(), routed);
        return std::find_if(plugIn, lines.end(), [&](const std::wstring& line) {
                   return line.compare(0, open.size(), open) == 0;
               }) != lines.end();
    };
    EXPECT_TRUE(ts::WaitUntil(nextAfterProtected, kBoundMs, 100))
        << ts::ReadFileOr(kavcsLog) << ts::ReadFileOr(vaultuneLog);
    EXPECT_FALSE(Close(board).timedOut);
    // Routed to the plug-in, opened by its handler, started and ended with the handler's events.
    EXPECT_TRUE(logged(kavcsLog, routed)) << ts::ReadFileOr(kavcsLog);
    const auto lines = ts::ReadLogLines(vaultuneLog);
    const auto find = [&](const std::wstring& line) { return std::find(lines.begin(), lines.end(), line); };
    const auto opened = find(L"player-open\t0\t" + vault + L"\t0x00000000");
    const auto started = find(L"event\t1");
    const auto ended = find(L"event\t8");
    ASSERT_NE(lines.end(), opened) << ts::ReadFileOr(vaultuneLog);
    ASSERT_NE(lines.end(), started) << ts::ReadFileOr(vaultuneLog);
    ASSERT_NE(lines.end(), ended) << ts::ReadFileOr(vaultuneLog);
    EXPECT_LT(opened, started);
    EXPECT_LT(started, ended);
}
