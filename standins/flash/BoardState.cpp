/*
 * Keeps what the board shows by following the movie's traffic: commands going out, variables set
 * and labels jumped to. OnCommand remembers what was asked for, OnVariable holds the last value,
 * and OnLabel joins the two and hands them to a Read method, which parses the reply or loads a
 * document from the movie's folder. Some readers replace their part only once the new document has
 * loaded, so a failed read leaves the old content standing. Times are stored with the tick at
 * which they arrived, and the const getters work out the present value from a later tick. Advance
 * turns the news and the pictures.
 */
#include "BoardState.h"

#include "base/XmlDoc.h"
#include "framework/TickCount.h"

#include <algorithm>
#include <cwchar>

namespace flash {
namespace {

// Milliseconds one channel or picture stays up before Advance moves to the next, measured against
// the same tick count the readers stamp.
constexpr ULONGLONG kChannelMs = 6000;
constexpr ULONGLONG kPictureMs = 8000;

// Replies are the program's, the files the user's: both are read as documents from outside.
bool LoadText(CXmlDoc& doc, const std::wstring& xml)
{
    // The document has to be created before it can load, so && skips the load when creation fails.
    return SUCCEEDED(doc.Create(kXmlFromOutside)) && SUCCEEDED(doc.LoadXml(xml));
}

bool LoadFile(CXmlDoc& doc, const std::wstring& path)
{
    return SUCCEEDED(doc.Create(kXmlFromOutside)) && SUCCEEDED(doc.LoadFile(path));
}

// The matches as owned references in document order. A null base, a failed query or no match gives
// an empty list, so callers can loop over the result without checking it.
std::vector<fw::ComPtr<IXMLDOMNode>> Nodes(IXMLDOMNode* base, const std::wstring& xpath)
{
    std::vector<fw::ComPtr<IXMLDOMNode>> out;
    fw::ComPtr<IXMLDOMNodeList> list;
    if (!base || SelectXmlNodes(base, xpath, list) != S_OK) {
        return out;
    }
    // Stays 0 when get_length fails, and the loop then does nothing.
    long count = 0;
    list->get_length(&count);
    for (long i = 0; i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> node;
        if (SUCCEEDED(list->get_item(i, node.Put())) && node) {
            out.push_back(node);
        }
    }
    return out;
}

// Attributes are read through the element interface, which a node has to be asked for; a null node
// or one that is no element gives empty text.
std::wstring Attribute(IXMLDOMNode* node, const wchar_t* name)
{
    fw::ComPtr<IXMLDOMElement> element;
    std::wstring value;
    if (node && SUCCEEDED(node->QueryInterface(kIidXmlDomElement, reinterpret_cast<void**>(element.Put())))) {
        GetXmlAttribute(element.Get(), name, value);
    }
    return value;
}

// The result of the query is not passed on: callers get text only and treat a missing element like
// an empty one.
std::wstring Text(IXMLDOMNode* base, const std::wstring& xpath)
{
    std::wstring text;
    SelectXmlText(base, xpath, text);
    return text;
}

// Reads leading decimal digits, so empty or non-numeric text gives 0. The callers count on that:
// month 0 is refused as a time and year 0 as a plan year.
int Number(const std::wstring& text)
{
    return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10));
}

unsigned long Unsigned(const std::wstring& text)
{
    return std::wcstoul(text.c_str(), nullptr, 10);
}

// Pads with zeros on the left: 5 at width 2 gives "05". A value already wider than the width is
// kept whole.
std::wstring Digits(int value, int width)
{
    std::wstring text = std::to_wstring(value);
    while (static_cast<int>(text.size()) < width) {
        text.insert(text.begin(), L'0');
    }
    return text;
}

// Orders by year, then month, then day, as std::sort needs it: two entries of the same day are
// neither earlier than the other. The text plays no part.
bool Earlier(const BoardDate& a, const BoardDate& b)
{
    if (a.year != b.year) {
        return a.year < b.year;
    }
    if (a.month != b.month) {
        return a.month < b.month;
    }
    return a.day < b.day;
}

// The value a command's argument document gives for one element.
std::wstring CommandValue(const std::wstring& args, const std::wstring& xpath)
{
    // Parses the arguments anew for each value asked for. Arguments that do not parse give empty
    // text, which matches none of the messages OnCommand knows.
    CXmlDoc doc;
    if (!LoadText(doc, args)) {
        return {};
    }
    return Text(doc.Get(), xpath);
}

} // namespace

// Sunday is 0, as in SYSTEMTIME's wDayOfWeek. The second modulo brings negative days into range:
// -1 gives -1 + 7 = 6, Saturday, and 8 gives 1, Monday.
const wchar_t* WeekdayName(int day)
{
    static const wchar_t* const kNames[] = {L"Sunday",   L"Monday", L"Tuesday", L"Wednesday",
                                            L"Thursday", L"Friday", L"Saturday"};
    return kNames[((day % 7) + 7) % 7];
}

void BoardState::SetMovieFolder(const std::wstring& folder)
{
    // Has to be set before the settings are read, since InFolder refuses everything while the
    // folder is empty.
    m_folder = folder;
    // The movie reads its settings as it starts.
    ReadCalendarSettings();
}

// Turns a relative name into a full path, or returns empty text for a refused one; callers check
// for that before loading.
std::wstring BoardState::InFolder(const std::wstring& relative) const
{
    std::wstring path = relative;
    // Slashes are turned first so that the test for a leading backslash below also catches a name
    // that starts with "/".
    std::replace(path.begin(), path.end(), L'/', L'\\');
    // Only names below the movie's folder: a reply that names anything else is not followed.
    if (m_folder.empty() || path.empty() || path.find(L"..") != std::wstring::npos ||
        path.find(L':') != std::wstring::npos || path[0] == L'\\') {
        return {};
    }
    return m_folder + L"\\" + path;
}

// Listens to requests on their way out. The replies to holiday and plan requests do not say which
// locale or year they are for, so both are noted here for OnLabel to use later.
void BoardState::OnCommand(const std::wstring& target, const std::wstring& args)
{
    if (target == L"_root.news" && CommandValue(args, L"/arg/msg") == L"getRSS") {
        // The channels asked for now are the ones shown: a site taken off the list goes from the board.
        CXmlDoc doc;
        // Stays empty when the request names no links, and then every channel is dropped below.
        std::vector<std::wstring> links;
        if (LoadText(doc, args)) {
            for (const auto& link : Nodes(doc.Get(), L"/arg/channel/link")) {
                std::wstring text;
                (void)GetXmlNodeText(link.Get(), text);
                links.push_back(text);
            }
        }
        m_channels.erase(std::remove_if(m_channels.begin(), m_channels.end(),
                                        [&](const BoardChannel& channel) {
                                            return std::find(links.begin(), links.end(), channel.link) == links.end();
                                        }),
                         m_channels.end());
        // They come round in the list's order, a site added second as the second, from the first one on.
        m_channelOrder = std::move(links);
        // Needs the new m_channelOrder, by which it ranks. Channels that are new to the list are
        // not there yet; ReadChannel adds them as their replies come and sorts again.
        SortChannels();
        // Comes after the sort, because SortChannels moves the index along with the channel that
        // was showing.
        m_channel = 0;
        m_channelTick = fw::TickCount64();
        return;
    }
    if (target != L"_root.calendar") {
        return;
    }
    std::wstring message = CommandValue(args, L"/arg/msg");
    if (message == L"updateHoliday") {
        m_holidayLocale = CommandValue(args, L"/arg/locale");
    } else if (message == L"updatePlan") {
        // Text that is no number is stored as 0, which ReadPlans turns away.
        m_planYear = Number(CommandValue(args, L"/arg/year"));
    }
}

void BoardState::OnVariable(const std::wstring& name, const std::wstring& value)
{
    // Only the latest variable is kept, so setting another one before the label loses the first.
    m_lastName = name;
    m_lastValue = value;
}

// True asks for the board to be drawn again. The time, news, picture, plan and memo labels answer
// true even when their document could not be read; music, spectrum and settings compare with what
// was held and answer true only for a difference or a playing track.
bool BoardState::OnLabel(const std::wstring& target, const std::wstring& label)
{
    // A label without the variable set just before it for the same target carries nothing.
    std::wstring value = m_lastName == target + L".inParam" ? m_lastValue : std::wstring();
    // Each value serves one label: a second label without a new variable gets empty text, not the
    // old value again.
    m_lastName.clear();
    if (label == L"onSetTime") {
        ReadTime(value);
    } else if (label == L"onRefreshRSS") {
        ReadChannel(value);
    } else if (label == L"pictureFilesResized") {
        ReadPictures();
    } else if (label == L"holidayUpdated") {
        if (value != L"success") {
            // The holidays already held stay on the board when the update did not succeed.
            return false;
        }
        ReadHolidays();
    } else if (label == L"planUpdated") {
        ReadPlans(m_planYear);
    } else if (label == L"memoUpdated") {
        ReadMemo();
    } else if (label == L"onMusicStatusChanged") {
        // The player repeats its status every second: a repeat of a stopped or paused one changes nothing.
        return ReadMusic(value);
    } else if (label == L"onPump") {
        // A pump that sends the same levels again (silence, a stopped player) changes nothing on the board.
        return ReadSpectrum(value);
    } else if (label == L"onSettingChanged") {
        // The movie reads its settings again; what it asks for anew is drawn when the answers come.
        return ReadCalendarSettings();
    } else {
        return false;
    }
    return true;
}

// Returns the parts that changed, as flags, or 0. Lists with fewer than two entries never turn, so
// they cause no drawing.
unsigned BoardState::Advance(ULONGLONG nowTick)
{
    unsigned changed = 0;
    if (m_channels.size() > 1 && nowTick - m_channelTick >= kChannelMs) {
        m_channel = (m_channel + 1) % m_channels.size();
        // Counts from this call, not from when the turn was due: a call 20 seconds late moves on
        // by one channel, not by three.
        m_channelTick = nowTick;
        changed |= kPartNews;
    }
    if (m_pictures.size() > 1 && nowTick - m_pictureTick >= kPictureMs) {
        m_picture = (m_picture + 1) % m_pictures.size();
        m_pictureTick = nowTick;
        changed |= kPartPicture;
    }
    return changed;
}

namespace {

// Adds milliseconds to a calendar time by way of FILETIME, which leaves carrying over hours, month
// ends and leap days to Windows. A time that cannot be converted comes back unmoved.
SYSTEMTIME MovedOn(const SYSTEMTIME& time, ULONGLONG ms)
{
    FILETIME file = {};
    if (!::SystemTimeToFileTime(&time, &file)) {
        return time;
    }
    // FILETIME comes in two 32-bit halves; the union joins them so that the addition carries from
    // the low half into the high one.
    ULARGE_INTEGER value;
    value.LowPart = file.dwLowDateTime;
    value.HighPart = file.dwHighDateTime;
    // FILETIME counts in units of 100 ns, 10000 to a millisecond: 1500 ms adds 15,000,000.
    value.QuadPart += ms * 10000ull;
    file.dwLowDateTime = value.LowPart;
    file.dwHighDateTime = value.HighPart;
    SYSTEMTIME now = time;
    ::FileTimeToSystemTime(&file, &now);
    return now;
}

} // namespace

// Works on a copy, so the stored times stay those of the reply and rounding cannot build up from
// call to call. The clocks arrived in one reply and share m_timeTick.
std::vector<BoardClock> BoardState::Clocks(ULONGLONG nowTick) const
{
    std::vector<BoardClock> clocks = m_clocks;
    for (BoardClock& clock : clocks) {
        if (clock.known) {
            clock.time = MovedOn(clock.time, nowTick - m_timeTick);
        }
    }
    return clocks;
}

// The first clock's time moved on by the ticks since the reply. Until a time has been read, m_time
// is returned as it stands.
SYSTEMTIME BoardState::Now(ULONGLONG nowTick) const
{
    FILETIME file = {};
    if (!m_hasTime || !::SystemTimeToFileTime(&m_time, &file)) {
        return m_time;
    }
    ULARGE_INTEGER value;
    value.LowPart = file.dwLowDateTime;
    value.HighPart = file.dwHighDateTime;
    value.QuadPart += (nowTick - m_timeTick) * 10000ull;
    file.dwLowDateTime = value.LowPart;
    file.dwHighDateTime = value.HighPart;
    SYSTEMTIME now = m_time;
    ::FileTimeToSystemTime(&file, &now);
    return now;
}

void BoardState::ReadTime(const std::wstring& xml)
{
    // The clocks are gathered in a local list and stored at the end, so a reply that does not
    // parse or has no valid first time leaves the running clocks alone.
    CXmlDoc doc;
    if (!LoadText(doc, xml)) {
        return;
    }
    std::vector<BoardClock> clocks;
    for (const auto& block : Nodes(doc.Get(), L"/arg/time")) {
        BoardClock clock;
        SYSTEMTIME& time = clock.time;
        time.wYear = static_cast<WORD>(Number(Text(block.Get(), L"year")));
        time.wMonth = static_cast<WORD>(Number(Text(block.Get(), L"month")));
        time.wDay = static_cast<WORD>(Number(Text(block.Get(), L"day")));
        time.wHour = static_cast<WORD>(Number(Text(block.Get(), L"hour")));
        time.wMinute = static_cast<WORD>(Number(Text(block.Get(), L"minute")));
        time.wSecond = static_cast<WORD>(Number(Text(block.Get(), L"second")));
        FILETIME check = {};
        // The conversion doubles as the range check: month 13, or month 0 from a missing element,
        // fails and marks the clock unknown.
        clock.known = ::SystemTimeToFileTime(&time, &check) != FALSE;
        if (clock.known) {
            ::FileTimeToSystemTime(&check, &time); // fills the weekday
        }
        // Unknown clocks are kept too, because ReadClockSettings matches names to times by
        // position and a gap would shift the later names.
        clocks.push_back(clock);
    }
    if (clocks.empty() || !clocks.front().known) {
        return;
    }
    m_time = clocks.front().time;
    m_timeTick = fw::TickCount64();
    m_hasTime = true;
    m_clocks = std::move(clocks);
    // Comes after m_clocks is stored, since it writes into that list and relies on a first entry
    // being there.
    ReadClockSettings();
}

// The names and the look of the clocks, as the clock page wrote them: the first clock is the local one,
// each clock with a zone stands for the next time of the reply.
void BoardState::ReadClockSettings()
{
    m_clocks.front().name = L"Local time";
    CXmlDoc doc;
    std::wstring file = InFolder(L"Clock\\data.xml");
    if (file.empty() || !LoadFile(doc, file)) {
        // Without the settings there are no names for the other zones, so only the local clock is
        // shown. The look flags keep their earlier values.
        m_clocks.resize(1);
        return;
    }
    m_clockAnalog = Text(doc.Get(), L"/conf_data/main/mode") == L"analog";
    m_clockTwelveHour = Text(doc.Get(), L"/conf_data/main/ampm") == L"true";
    // Seconds show unless the file says "false", while the analog face and the 12-hour form need
    // their exact word; a missing element therefore means a digital 24-hour clock with seconds.
    m_clockSeconds = Text(doc.Get(), L"/conf_data/main/seconds") != L"false";
    // Place of the next zone clock in the reply; 0 is the local clock.
    size_t next = 1;
    for (const auto& clock : Nodes(doc.Get(), L"/conf_data/main/clock")) {
        std::wstring name = Text(clock.Get(), L"name");
        if (name.empty()) {
            name = Text(clock.Get(), L"display");
        }
        fw::ComPtr<IXMLDOMNode> zone;
        // A clock without a locale element is the local one: it names the first entry and uses up
        // no time from the reply.
        if (SelectXmlNode(clock.Get(), L"locale", zone) != S_OK) {
            if (!name.empty()) {
                m_clocks.front().name = name;
            }
        } else if (next < m_clocks.size()) {
            m_clocks[next++].name = name;
        }
    }
    // Times that no zone clock claimed are dropped. With three times in the reply and one zone
    // clock in the file, next ends at 2 and the third goes.
    m_clocks.resize(next);
}

// Takes in one reply, which may hold several channels. The reply carries link, status and the name
// of a cache file; title and headlines come from that file. A channel is recognised by its link
// and replaced in place, or added when new.
void BoardState::ReadChannel(const std::wstring& xml)
{
    CXmlDoc reply;
    if (!LoadText(reply, xml)) {
        return;
    }
    for (const auto& node : Nodes(reply.Get(), L"/arg/channel")) {
        BoardChannel channel;
        channel.link = Text(node.Get(), L"link");
        const std::wstring status = Text(node.Get(), L"status");
        // Looked up afresh for each node, as a push_back from an earlier round may have moved the
        // list's storage.
        auto same = std::find_if(m_channels.begin(), m_channels.end(),
                                 [&](const BoardChannel& known) { return known.link == channel.link; });
        std::wstring cache = InFolder(Text(node.Get(), L"cache"));
        CXmlDoc doc;
        const bool read = !cache.empty() && LoadFile(doc, cache);
        if (status != L"OK") {
            // A failed refresh names the cache the channel had, if any: the board shows what it held, and why it
            // is not new.
            if (!read && same != m_channels.end()) {
                // Copies the old title, headlines and icon, so the entry that replaces it below
                // differs only in its failure text.
                channel = *same;
            }
            channel.failure = status.empty() ? L"Failed" : status;
        } else if (!read) {
            // The status is good but the cache cannot be read: a known channel keeps what it had
            // and a new one is not added.
            continue;
        }
        if (read) {
            channel.title = Text(doc.Get(), L"/cachedata/title");
            for (const auto& item : Nodes(doc.Get(), L"/cachedata/item/title")) {
                std::wstring title;
                if (SUCCEEDED(GetXmlNodeText(item.Get(), title)) && !title.empty()) {
                    channel.headlines.push_back(title);
                }
            }
            // The icon lies beside the cache under the same name: "abc.xml" leads to "abc.swf". It
            // is noted only if it exists.
            size_t dot = cache.find_last_of(L'.');
            std::wstring icon = cache.substr(0, dot) + L".swf";
            if (::GetFileAttributesW(icon.c_str()) != INVALID_FILE_ATTRIBUTES) {
                channel.iconFile = icon;
            }
        }
        if (same != m_channels.end()) {
            *same = std::move(channel);
        } else {
            m_channels.push_back(std::move(channel));
        }
    }
    SortChannels();
}

// Puts the channels in the order of the last request and keeps m_channel on the one being shown.
void BoardState::SortChannels()
{
    if (m_channels.empty()) {
        return;
    }
    // The index may lie past the end after OnCommand has removed channels, hence the modulo.
    const std::wstring shown = m_channels[m_channel % m_channels.size()].link;
    auto rank = [&](const BoardChannel& channel) {
        // A link that is not in the order gets the list's length as its rank and goes last; the
        // stable sort keeps such channels in their order of arrival.
        return std::find(m_channelOrder.begin(), m_channelOrder.end(), channel.link) - m_channelOrder.begin();
    };
    std::stable_sort(m_channels.begin(), m_channels.end(),
                     [&](const BoardChannel& a, const BoardChannel& b) { return rank(a) < rank(b); });
    // The channel on the board stays there while the others take their places.
    for (size_t i = 0; i < m_channels.size(); ++i) {
        if (m_channels[i].link == shown) {
            m_channel = i;
        }
    }
}

// Sets the first day of the week, 0 for Sunday, and tells whether it changed. A file that is
// missing or does not load counts as Sunday as well.
bool BoardState::ReadCalendarSettings()
{
    // As the calendar page stores the first day of the week: "mon" to "sat"; any other text, or none, is Sunday.
    int start = 0;
    CXmlDoc doc;
    std::wstring file = InFolder(L"Calendar\\data.xml");
    if (!file.empty() && LoadFile(doc, file)) {
        const std::wstring day = Text(doc.Get(), L"/conf_data/setting/calendar");
        static const wchar_t* const kDays[] = {L"sun", L"mon", L"tue", L"wed", L"thu", L"fri", L"sat"};
        // Starts at 1, because "sun" gives the 0 that start already holds.
        for (int i = 1; i < 7; ++i) {
            if (day == kDays[i]) {
                start = i;
            }
        }
    }
    const bool changed = start != m_weekStart;
    m_weekStart = start;
    return changed;
}

void BoardState::ReadPictures()
{
    CXmlDoc doc;
    std::wstring file = InFolder(L"Photo\\data.xml");
    if (file.empty() || !LoadFile(doc, file)) {
        return;
    }
    // Cleared only after the document has loaded, so a failed read leaves the slideshow running. A
    // document without files empties it.
    m_pictures.clear();
    // The pictures named one by one and those the program found in a folder, in the document's order.
    for (const auto& node : Nodes(doc.Get(), L"/conf_data/main/contents/file | /conf_data/main/contents/folder/file")) {
        std::wstring path;
        if (SUCCEEDED(GetXmlNodeText(node.Get(), path)) && !path.empty()) {
            m_pictures.push_back(path);
        }
    }
    // The new list starts at its first picture with a full turn ahead of it.
    m_picture = 0;
    m_pictureTick = fw::TickCount64();
}

std::wstring BoardState::Picture() const
{
    return m_pictures.empty() ? std::wstring() : m_pictures[m_picture % m_pictures.size()];
}

void BoardState::ReadHolidays()
{
    // The locale becomes part of a file name, so one with separators, dots or colons is refused,
    // and so is an empty one.
    if (m_holidayLocale.empty() || m_holidayLocale.find_first_of(L"\\/.:") != std::wstring::npos) {
        return;
    }
    CXmlDoc doc;
    std::wstring file = InFolder(L"Calendar\\holiday_" + m_holidayLocale + L".xml");
    if (file.empty() || !LoadFile(doc, file)) {
        return;
    }
    // The file covers the locale's holidays for all its years, so it replaces the whole list,
    // including those of a locale shown before.
    m_holidays.clear();
    for (const auto& year : Nodes(doc.Get(), L"/holiday/year")) {
        for (const auto& month : Nodes(year.Get(), L"month")) {
            for (const auto& day : Nodes(month.Get(), L"day")) {
                BoardDate date;
                date.year = Number(Attribute(year.Get(), L"num"));
                date.month = Number(Attribute(month.Get(), L"num"));
                date.day = Number(Attribute(day.Get(), L"num"));
                (void)GetXmlNodeText(day.Get(), date.text);
                m_holidays.push_back(std::move(date));
            }
        }
    }
    std::sort(m_holidays.begin(), m_holidays.end(), Earlier);
}

// Plans come in one file per year. Only the given year's entries are replaced; those of other
// years stay.
void BoardState::ReadPlans(int year)
{
    if (year <= 0 || year > 9999) {
        return;
    }
    CXmlDoc doc;
    std::wstring file = InFolder(L"Calendar\\plan_" + std::to_wstring(year) + L".xml");
    if (file.empty() || !LoadFile(doc, file)) {
        return;
    }
    // Done after the load, so the year's plans survive a file that cannot be read.
    m_plans.erase(std::remove_if(m_plans.begin(), m_plans.end(), [&](const BoardDate& d) { return d.year == year; }),
                  m_plans.end());
    for (const auto& month : Nodes(doc.Get(), L"/plan/month")) {
        for (const auto& day : Nodes(month.Get(), L"day")) {
            BoardDate date;
            date.year = year;
            date.month = Number(Attribute(month.Get(), L"num"));
            date.day = Number(Attribute(day.Get(), L"num"));
            (void)GetXmlNodeText(day.Get(), date.text);
            m_plans.push_back(std::move(date));
        }
    }
    // The new entries were added at the end and have to be sorted in among the other years.
    std::sort(m_plans.begin(), m_plans.end(), Earlier);
}

void BoardState::ReadMemo()
{
    CXmlDoc doc;
    std::wstring file = InFolder(L"Calendar\\memo.xml");
    if (file.empty() || !LoadFile(doc, file)) {
        return;
    }
    m_memo.clear();
    for (const auto& node : Nodes(doc.Get(), L"/memo/data")) {
        std::wstring text;
        if (SUCCEEDED(GetXmlNodeText(node.Get(), text)) && !text.empty()) {
            m_memo.push_back(text);
        }
    }
}

bool BoardState::ReadMusic(const std::wstring& xml)
{
    // A stopped or paused player's repeat changes nothing; a playing one's moves the position on.
    if (xml == m_musicXml && m_music.status != L"Play") {
        return false;
    }
    // Kept for the comparison above, where it lets a repeated status be turned away before it is
    // parsed.
    m_musicXml = xml;
    CXmlDoc doc;
    if (!LoadText(doc, xml)) {
        return false;
    }
    fw::ComPtr<IXMLDOMNode> item;
    if (SelectXmlNode(doc.Get(), L"/item", item) != S_OK) {
        return false;
    }
    // A copy of the old values, needed for the comparison at the end because the fields are
    // overwritten one after another.
    const BoardMusic before = m_music;
    m_music.title = Attribute(item.Get(), L"title");
    m_music.album = Attribute(item.Get(), L"album");
    m_music.artist = Attribute(item.Get(), L"artist");
    m_music.status = Attribute(item.Get(), L"status");
    m_music.positionMs = Unsigned(Attribute(item.Get(), L"position"));
    m_music.durationMs = Unsigned(Attribute(item.Get(), L"duration"));
    // Goes with positionMs: MusicPosition counts on from this moment.
    m_musicTick = fw::TickCount64();
    if (m_music.status != L"Play") {
        // The bars fall to zero but their number stays.
        m_spectrum.assign(m_spectrum.size(), 0.0);
    }
    return m_music.status == L"Play" || m_music.title != before.title || m_music.album != before.album ||
           m_music.artist != before.artist || m_music.status != before.status ||
           m_music.positionMs != before.positionMs || m_music.durationMs != before.durationMs;
}

// While playing, the position runs on between status messages, up to the duration: 178000 ms
// reported, 5000 ms ago, in a track of 180000 ms gives 180000. In other states it stays where it
// was reported.
unsigned long BoardState::MusicPosition(ULONGLONG nowTick) const
{
    if (m_music.status != L"Play") {
        return m_music.positionMs;
    }
    ULONGLONG position = m_music.positionMs + (nowTick - m_musicTick);
    return static_cast<unsigned long>(std::min<ULONGLONG>(position, m_music.durationMs));
}

// Averages the channels of one pump into a single row of bars and tells whether it differs from
// the row held.
bool BoardState::ReadSpectrum(const std::wstring& xml)
{
    // Pumps come often, so one document is kept and loaded again. If it cannot be created the
    // pointer is emptied, and the next pump tries afresh.
    if (!m_pumpDoc) {
        m_pumpDoc = std::make_unique<CXmlDoc>();
        if (FAILED(m_pumpDoc->Create(kXmlFromOutside))) {
            m_pumpDoc.reset();
            return false;
        }
    }
    if (FAILED(m_pumpDoc->LoadXml(xml))) {
        return false;
    }
    std::vector<double> levels;
    size_t channels = 0;
    for (const auto& channel : Nodes(m_pumpDoc->Get(), L"/arg/channel")) {
        size_t band = 0;
        for (const auto& freq : Nodes(channel.Get(), L"freq")) {
            std::wstring text;
            (void)GetXmlNodeText(freq.Get(), text);
            // Limits the level to 0 to 1; unreadable text gives 0. With 0.0 as max's first
            // argument "nan" becomes 0 too, which matters because a NaN would never equal itself
            // in the comparison below.
            double level = std::min(1.0, std::max(0.0, std::wcstod(text.c_str(), nullptr)));
            // The row grows to the longest channel; a band that a shorter channel lacks counts as
            // 0 for it.
            if (band >= levels.size()) {
                levels.push_back(0.0);
            }
            levels[band++] += level;
        }
        ++channels;
    }
    for (double& level : levels) {
        // Levels of 0.4 and 0.8 in two channels sum to 1.2 and give 0.6, so the average stays
        // within 0 to 1.
        level /= static_cast<double>(channels ? channels : 1);
    }
    if (levels == m_spectrum) {
        return false;
    }
    m_spectrum = std::move(levels);
    return true;
}

// Describes the board as text, one line per part with its fields separated by tabs. Parts with
// nothing to show get no line.
std::vector<std::wstring> BoardState::Summary(ULONGLONG nowTick) const
{
    std::vector<std::wstring> lines;
    if (m_hasTime) {
        SYSTEMTIME now = Now(nowTick);
        lines.push_back(L"clock\t" + Digits(now.wYear, 4) + L"-" + Digits(now.wMonth, 2) + L"-" + Digits(now.wDay, 2) +
                        L" " + Digits(now.wHour, 2) + L":" + Digits(now.wMinute, 2) +
                        (m_clockAnalog ? L"\tanalog" : L"") + (m_clockTwelveHour ? L"\t12-hour" : L""));
        std::vector<BoardClock> clocks = Clocks(nowTick);
        // Starts at 1, since the first clock is the line already written above.
        for (size_t i = 1; i < clocks.size(); ++i) {
            const SYSTEMTIME& time = clocks[i].time;
            lines.push_back(L"clock\t" + clocks[i].name + L"\t" +
                            (clocks[i].known ? Digits(time.wHour, 2) + L":" + Digits(time.wMinute, 2) + L"\t" +
                                                   std::wstring(WeekdayName(time.wDayOfWeek)).substr(0, 3) + L" " +
                                                   std::to_wstring(time.wDay)
                                             : std::wstring(L"--:--")));
        }
    }
    if (!m_channels.empty()) {
        // Picks the channel by the same index that Advance turns, so the line names the one on
        // show; without a title its link stands in.
        const BoardChannel& shown = m_channels[m_channel % m_channels.size()];
        lines.push_back(L"news\t" + std::to_wstring(m_channels.size()) + L" channels\t" +
                        (shown.title.empty() ? shown.link : shown.title) + L"\t" +
                        (shown.headlines.empty() ? std::wstring() : shown.headlines.front()) +
                        (shown.iconFile.empty() ? L"" : L"\ticon") +
                        (shown.failure.empty() ? L"" : L"\t" + shown.failure));
    }
    // The month is drawn once the time is known.
    if (m_hasTime || !m_holidays.empty() || !m_plans.empty() || !m_memo.empty()) {
        lines.push_back(L"calendar\t" + std::to_wstring(m_holidays.size()) + L" holidays\t" +
                        std::to_wstring(m_plans.size()) + L" plans\t" + std::to_wstring(m_memo.size()) +
                        L" memo lines\tweek from " + WeekdayName(m_weekStart));
    }
    if (!m_pictures.empty()) {
        lines.push_back(L"picture\t" + Picture());
    }
    if (!m_music.title.empty()) {
        lines.push_back(L"music\t" + m_music.album + L"\t" + m_music.title + L"\t" + m_music.status);
    }
    if (!m_spectrum.empty()) {
        lines.push_back(L"spectrum\t" + std::to_wstring(m_spectrum.size()) + L" bands");
    }
    return lines;
}

} // namespace flash
