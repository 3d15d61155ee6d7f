#pragma once
// The board as the program told the movie about it: the replies the stand-in received and the files they
// name (feed caches, the holiday, plan and memo files, the slideshow's list), kept so that the stand-in can
// draw a plain board while it plays a movie that asks for one.
#include "base/XmlDoc.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

namespace flash {

// "Sunday" to "Saturday" for 0 to 6 (a SYSTEMTIME's day of the week).
const wchar_t* WeekdayName(int day);

// The parts of the board that change on their own: the clock band as its time moves on, the music panel, in it
// the player's position while music plays and the spectrum's bars at the pump's rate, the news panel and the
// slideshow in turn. Anything else redraws the whole board.
enum BoardPart : unsigned {
    kPartClock = 1,
    kPartMusic = 2,
    kPartNews = 4,
    kPartPicture = 8,
    kPartSpectrum = 16,
    kPartPosition = 32,
    kPartAll = 0xFF,
};

struct BoardChannel {
    std::wstring link;
    std::wstring title;
    std::wstring iconFile; // the site icon movie beside the cache, when there is one
    std::vector<std::wstring> headlines;
    std::wstring failure; // the status of a refresh that failed ("Failed", "Disconnected"); empty when it worked
};

struct BoardDate {
    int year = 0;
    int month = 0;
    int day = 0;
    std::wstring text;
};

// One clock of the clock settings with the time the program gave for it; the local clock comes first.
struct BoardClock {
    std::wstring name;
    bool known = false; // false for a zone the program did not find
    SYSTEMTIME time = {};
};

struct BoardMusic {
    std::wstring title;
    std::wstring album;
    std::wstring artist;
    std::wstring status;
    unsigned long positionMs = 0;
    unsigned long durationMs = 0;
};

class BoardState {
public:
    // The folder of the movie file: the files that replies name are relative to it.
    void SetMovieFolder(const std::wstring& folder);
    // A command the movie sent to the program (what it asked for, with its arguments).
    void OnCommand(const std::wstring& target, const std::wstring& args);
    // The program's reply: the variable "<target>.inParam", then the label called on the target.
    void OnVariable(const std::wstring& name, const std::wstring& value);
    // True when what the board shows changed.
    bool OnLabel(const std::wstring& target, const std::wstring& label);
    // Moves the channel and picture rotation on as time passes; the parts whose picture changed (0 for none).
    unsigned Advance(ULONGLONG nowTick);

    // The board's clock: the time the program gave, moved on by the time since.
    bool HasTime() const { return m_hasTime; }
    SYSTEMTIME Now(ULONGLONG nowTick) const;
    // Every clock of the clock settings (the local one alone without them), moved on to `nowTick`.
    std::vector<BoardClock> Clocks(ULONGLONG nowTick) const;
    bool ClockAnalog() const { return m_clockAnalog; }
    bool ClockTwelveHour() const { return m_clockTwelveHour; }
    bool ClockSeconds() const { return m_clockSeconds; }

    const std::vector<BoardChannel>& Channels() const { return m_channels; }
    size_t CurrentChannel() const { return m_channel; }
    // The first day of the month view's weeks, 0 = Sunday, as the calendar settings have it.
    int WeekStart() const { return m_weekStart; }
    const std::vector<BoardDate>& Holidays() const { return m_holidays; }
    const std::vector<BoardDate>& Plans() const { return m_plans; }
    const std::vector<std::wstring>& Memo() const { return m_memo; }
    // The slideshow's current picture (the board's screen-sized copy, or the original when none was needed).
    std::wstring Picture() const;
    const BoardMusic& Music() const { return m_music; }
    // The music's position, moved on while it plays.
    unsigned long MusicPosition(ULONGLONG nowTick) const;
    // Band levels (0..1) of the latest spectrum, both channels averaged.
    const std::vector<double>& Spectrum() const { return m_spectrum; }

    // One line per part of the board, as it would be drawn now: the stand-in's record of what it drew.
    std::vector<std::wstring> Summary(ULONGLONG nowTick) const;

private:
    void ReadTime(const std::wstring& xml);
    void ReadClockSettings();
    void ReadChannel(const std::wstring& xml);
    void SortChannels();
    bool ReadCalendarSettings(); // true when the week start changed
    void ReadPictures();
    void ReadHolidays();
    void ReadPlans(int year);
    void ReadMemo();
    bool ReadMusic(const std::wstring& xml);    // true when what the player shows changed
    bool ReadSpectrum(const std::wstring& xml); // true when the levels changed
    std::wstring InFolder(const std::wstring& relative) const;

    std::wstring m_folder;
    std::wstring m_lastName;
    std::wstring m_lastValue;

    bool m_hasTime = false;
    SYSTEMTIME m_time = {};
    ULONGLONG m_timeTick = 0;
    std::vector<BoardClock> m_clocks; // as given at m_timeTick
    bool m_clockAnalog = false;
    bool m_clockTwelveHour = false;
    bool m_clockSeconds = true;

    std::vector<BoardChannel> m_channels;
    std::vector<std::wstring> m_channelOrder; // the links of the movie's last request, in the sites list's order
    size_t m_channel = 0;
    ULONGLONG m_channelTick = 0;

    int m_weekStart = 0;
    std::wstring m_holidayLocale;
    int m_planYear = 0;
    std::vector<BoardDate> m_holidays;
    std::vector<BoardDate> m_plans;
    std::vector<std::wstring> m_memo;

    std::vector<std::wstring> m_pictures;
    size_t m_picture = 0;
    ULONGLONG m_pictureTick = 0;

    BoardMusic m_music;
    std::wstring m_musicXml; // the status last read
    ULONGLONG m_musicTick = 0;
    std::vector<double> m_spectrum;
    // The pump's levels come many times a second: one document reads them all, made once.
    std::unique_ptr<CXmlDoc> m_pumpDoc;
};

} // namespace flash
