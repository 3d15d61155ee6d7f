#include "BoardPainter.h"

#include "CallLog.h"
#include "SwfIcon.h"

#include "base/ImageResize.h"
#include "framework/Handles.h"

// Lean Windows headers leave out what GDI+ needs.
#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace flash {
namespace {

constexpr float kWidth = 1280.0f;
constexpr float kHeight = 800.0f;

const wchar_t* const kMonths[] = {L"January", L"February", L"March",     L"April",   L"May",      L"June",
                                  L"July",    L"August",   L"September", L"October", L"November", L"December"};

const Gdiplus::Color kBackground(255, 18, 28, 42);
const Gdiplus::Color kPanel(255, 30, 45, 64);
const Gdiplus::Color kText(255, 236, 240, 244);
const Gdiplus::Color kDim(255, 150, 165, 180);
const Gdiplus::Color kAccent(255, 96, 186, 232);
const Gdiplus::Color kHoliday(255, 240, 110, 100);

std::wstring Two(int value)
{
    return (value < 10 ? L"0" : L"") + std::to_wstring(value);
}

std::wstring Minutes(unsigned long ms)
{
    unsigned long seconds = ms / 1000;
    return std::to_wstring(seconds / 60) + L":" + Two(static_cast<int>(seconds % 60));
}

int DaysInMonth(int year, int month)
{
    static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[(month - 1) % 12];
}

// 0 = Sunday, for the first day of the month.
int FirstWeekday(int year, int month)
{
    SYSTEMTIME first = {};
    first.wYear = static_cast<WORD>(year);
    first.wMonth = static_cast<WORD>(month);
    first.wDay = 1;
    FILETIME file = {};
    if (!::SystemTimeToFileTime(&first, &file) || !::FileTimeToSystemTime(&file, &first)) {
        return 0;
    }
    return first.wDayOfWeek;
}

} // namespace

// What every drawing uses again: a font family looked up by name and a font made for each size cost more than
// the drawing of a clock band itself, so they are made once and kept.
class BoardPainter::Kit {
public:
    Kit() : m_family(L"Tahoma")
    {
        if (m_family.GetLastStatus() != Gdiplus::Ok) {
            m_fallback.reset(Gdiplus::FontFamily::GenericSansSerif()->Clone());
        }
    }

    Gdiplus::Font* Font(float size, bool bold)
    {
        std::unique_ptr<Gdiplus::Font>& font = m_fonts[{size, bold}];
        if (!font) {
            font = std::make_unique<Gdiplus::Font>(m_fallback ? m_fallback.get() : &m_family, size,
                                                   bold ? Gdiplus::FontStyleBold : Gdiplus::FontStyleRegular,
                                                   Gdiplus::UnitPixel);
        }
        return font.get();
    }

    const Gdiplus::StringFormat* Format(Gdiplus::StringAlignment align)
    {
        std::unique_ptr<Gdiplus::StringFormat>& format = m_formats[int(align)];
        if (!format) {
            format = std::make_unique<Gdiplus::StringFormat>();
            format->SetAlignment(align);
            format->SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
            format->SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
        }
        return format.get();
    }

    // The largest size, up to `size`, at which each of `texts` fits on one line of `width`: measured once.
    float FittingSize(Gdiplus::Graphics& g, const std::vector<std::wstring>& texts, float size, float width, bool bold)
    {
        std::wstring key = std::to_wstring(size) + L"|" + std::to_wstring(width) + (bold ? L"|b" : L"|");
        for (const std::wstring& text : texts) {
            key += L"|" + text;
        }
        auto known = m_fitting.find(key);
        if (known != m_fitting.end()) {
            return known->second;
        }
        float widest = 0;
        for (const std::wstring& text : texts) {
            Gdiplus::RectF bounds;
            g.MeasureString(text.c_str(), static_cast<INT>(text.size()), Font(size, bold), Gdiplus::PointF(0, 0),
                            Format(Gdiplus::StringAlignmentNear), &bounds);
            widest = std::max(widest, bounds.Width);
        }
        const float fitting = widest <= width ? size : std::floor(size * width / widest);
        m_fitting[key] = fitting;
        return fitting;
    }

    Gdiplus::SolidBrush* Brush(const Gdiplus::Color& colour)
    {
        std::unique_ptr<Gdiplus::SolidBrush>& brush = m_brushes[colour.GetValue()];
        if (!brush) {
            brush = std::make_unique<Gdiplus::SolidBrush>(colour);
        }
        return brush.get();
    }

private:
    Gdiplus::FontFamily m_family;
    std::unique_ptr<Gdiplus::FontFamily> m_fallback;
    std::map<std::pair<float, bool>, std::unique_ptr<Gdiplus::Font>> m_fonts;
    std::map<int, std::unique_ptr<Gdiplus::StringFormat>> m_formats;
    std::map<Gdiplus::ARGB, std::unique_ptr<Gdiplus::SolidBrush>> m_brushes;
    std::map<std::wstring, float> m_fitting;
};

namespace {

class Painter {
public:
    Painter(Gdiplus::Graphics& g, BoardPainter::Kit& kit) : m_g(g), m_kit(kit) {}

    void Panel(float x, float y, float w, float h) { m_g.FillRectangle(m_kit.Brush(kPanel), x, y, w, h); }

    void Text(const std::wstring& text, float x, float y, float w, float size, const Gdiplus::Color& colour,
              bool bold = false, Gdiplus::StringAlignment align = Gdiplus::StringAlignmentNear)
    {
        Gdiplus::RectF box(x, y, w, size * 1.5f);
        m_g.DrawString(text.c_str(), static_cast<INT>(text.size()), m_kit.Font(size, bold), box, m_kit.Format(align),
                       m_kit.Brush(colour));
    }

    void Fill(const Gdiplus::Color& colour, float x, float y, float w, float h)
    {
        m_g.FillRectangle(m_kit.Brush(colour), x, y, w, h);
    }

    float FittingSize(const std::vector<std::wstring>& texts, float size, float width, bool bold)
    {
        return m_kit.FittingSize(m_g, texts, size, width, bold);
    }

    Gdiplus::Graphics& G() { return m_g; }
    Gdiplus::SolidBrush* Brush(const Gdiplus::Color& colour) { return m_kit.Brush(colour); }

private:
    Gdiplus::Graphics& m_g;
    BoardPainter::Kit& m_kit;
};

std::wstring ClockText(const SYSTEMTIME& t, bool twelveHour, bool seconds)
{
    int hour = t.wHour;
    std::wstring suffix;
    if (twelveHour) {
        suffix = hour < 12 ? L" AM" : L" PM";
        hour = hour % 12 == 0 ? 12 : hour % 12;
    }
    std::wstring text = (twelveHour ? std::to_wstring(hour) : Two(hour)) + L":" + Two(t.wMinute);
    if (seconds) {
        text += L":" + Two(t.wSecond);
    }
    return text + suffix;
}

// The clock's widest texts: two digits of hours, with either suffix in 12-hour time.
std::vector<std::wstring> WidestClockTexts(bool twelveHour, bool seconds)
{
    SYSTEMTIME morning = {}, evening = {};
    morning.wHour = 10;
    evening.wHour = 22;
    for (SYSTEMTIME* t : {&morning, &evening}) {
        t->wMinute = 58;
        t->wSecond = 58;
    }
    return {ClockText(morning, twelveHour, seconds), ClockText(evening, twelveHour, seconds)};
}

// A clock face with its hands, centred at (cx, cy).
void DrawFace(Painter& p, const SYSTEMTIME& t, float cx, float cy, float radius, bool seconds)
{
    Gdiplus::Graphics& g = p.G();
    g.FillEllipse(p.Brush(kPanel), cx - radius, cy - radius, 2 * radius, 2 * radius);
    Gdiplus::Pen rim(kDim, std::max(1.0f, radius / 20));
    g.DrawEllipse(&rim, cx - radius, cy - radius, 2 * radius, 2 * radius);
    const float pi = 3.14159265f;
    auto hand = [&](float turns, float length, float width, const Gdiplus::Color& colour) {
        Gdiplus::Pen pen(colour, width);
        pen.SetStartCap(Gdiplus::LineCapRound);
        pen.SetEndCap(Gdiplus::LineCapRound);
        float angle = turns * 2 * pi;
        g.DrawLine(&pen, cx, cy, cx + std::sin(angle) * length, cy - std::cos(angle) * length);
    };
    for (int mark = 0; mark < 12; ++mark) {
        float angle = float(mark) / 12 * 2 * pi;
        p.Fill(kDim, cx + std::sin(angle) * radius * 0.85f - 1, cy - std::cos(angle) * radius * 0.85f - 1, 2, 2);
    }
    float minutes = float(t.wMinute) + float(t.wSecond) / 60;
    hand((float(t.wHour % 12) + minutes / 60) / 12, radius * 0.5f, std::max(2.0f, radius / 10), kText);
    hand(minutes / 60, radius * 0.78f, std::max(1.5f, radius / 16), kText);
    if (seconds) {
        hand(float(t.wSecond) / 60, radius * 0.85f, 1.0f, kAccent);
    }
}

void DrawClock(Painter& p, const BoardState& state, ULONGLONG now)
{
    if (!state.HasTime()) {
        p.Text(L"Pellux Daytide", 880, 34, 370, 20, kDim, false, Gdiplus::StringAlignmentFar);
        p.Text(L"Waiting for the time", 30, 30, 600, 28, kDim);
        return;
    }
    SYSTEMTIME t = state.Now(now);
    const bool analog = state.ClockAnalog(), twelve = state.ClockTwelveHour(), seconds = state.ClockSeconds();
    float dateX = 320;
    // Each time at a size that holds its widest text in its place: a 12-hour time with seconds is cut otherwise.
    if (analog) {
        DrawFace(p, t, 62, 52, 42, seconds);
        dateX = 120;
        p.Text(ClockText(t, twelve, false), dateX, 12, 300,
               p.FittingSize(WidestClockTexts(twelve, false), 26, 300, true), kText, true);
    } else {
        p.Text(ClockText(t, twelve, seconds), 24, 14, 300,
               p.FittingSize(WidestClockTexts(twelve, seconds), 60, 300, true), kText, true);
    }
    std::wstring date = std::wstring(WeekdayName(t.wDayOfWeek)) + L", " + std::to_wstring(t.wDay) + L" " +
                        kMonths[(t.wMonth + 11) % 12] + L" " + std::to_wstring(t.wYear);
    p.Text(date, dateX, analog ? 50 : 40, 520, analog ? 22 : 26, kAccent);
    // The world clocks, right of the date, in the order of the clock settings.
    std::vector<BoardClock> clocks = state.Clocks(now);
    if (clocks.size() <= 1) {
        p.Text(L"Pellux Daytide", 880, 34, 370, 20, kDim, false, Gdiplus::StringAlignmentFar);
        return;
    }
    const size_t shown = std::min<size_t>(clocks.size() - 1, 6);
    const float slot = 100, right = 1260;
    float x = right - slot * float(shown);
    for (size_t i = 1; i <= shown; ++i, x += slot) {
        const BoardClock& clock = clocks[i];
        p.Text(clock.name, x, 8, slot - 6, 13, kDim, false, Gdiplus::StringAlignmentCenter);
        if (!clock.known) {
            p.Text(L"--:--", x, 40, slot - 6, 18, kDim, false, Gdiplus::StringAlignmentCenter);
        } else if (analog) {
            DrawFace(p, clock.time, x + (slot - 6) / 2, 56, 26, false);
        } else {
            p.Text(ClockText(clock.time, twelve, false), x, 40, slot - 6,
                   p.FittingSize(WidestClockTexts(twelve, false), 18, slot - 6, true), kText, true,
                   Gdiplus::StringAlignmentCenter);
        }
        if (clock.known) {
            // A city's own day: it is tomorrow or yesterday there for some of the hours.
            p.Text(std::wstring(WeekdayName(clock.time.wDayOfWeek)).substr(0, 3) + L" " +
                       std::to_wstring(clock.time.wDay),
                   x, analog ? 84 : 66, slot - 6, 12, kDim, false, Gdiplus::StringAlignmentCenter);
        }
    }
}

// Everything DrawClock's picture depends on. An analog face's hands move with the seconds even when the
// second hand is not shown.
std::wstring ClockBandKey(const BoardState& state, ULONGLONG now)
{
    if (!state.HasTime()) {
        return L"-";
    }
    const bool analog = state.ClockAnalog(), twelve = state.ClockTwelveHour(), seconds = state.ClockSeconds();
    const bool moving = analog || seconds;
    SYSTEMTIME t = state.Now(now);
    std::wstring key = std::wstring(analog ? L"a" : L"d") + (twelve ? L"12" : L"24") + (seconds ? L"s" : L"") + L"|" +
                       ClockText(t, false, moving) + L"|" + std::to_wstring(t.wYear) + L"-" +
                       std::to_wstring(t.wMonth) + L"-" + std::to_wstring(t.wDay);
    for (const BoardClock& clock : state.Clocks(now)) {
        key += L"|" + clock.name + L"=" +
               (clock.known ? ClockText(clock.time, false, analog) + L" " + std::to_wstring(clock.time.wDay) : L"?");
    }
    return key;
}

void DrawNews(Painter& p, const BoardState& state, Gdiplus::Bitmap* icon)
{
    const float x = 20, y = 110, w = 610, h = 360;
    p.Panel(x, y, w, h);
    const auto& channels = state.Channels();
    if (channels.empty()) {
        p.Text(L"News: waiting for the channels", x + 16, y + 16, w - 32, 22, kDim);
        return;
    }
    size_t index = state.CurrentChannel() % channels.size();
    const BoardChannel& channel = channels[index];
    float titleX = x + 16;
    if (icon) {
        p.G().DrawImage(icon, Gdiplus::RectF(x + 16, y + 16, 32, 32));
        titleX += 44;
    }
    p.Text(channel.title.empty() ? channel.link : channel.title, titleX, y + 18, w - (titleX - x) - 16, 24, kText,
           true);
    float line = y + 70;
    size_t most = 7;
    if (!channel.failure.empty()) {
        // What the program said of the last refresh; the headlines below, if any, are the ones it had.
        p.Text(channel.failure == L"Disconnected" ? L"Not refreshed: not connected to the network"
                                                  : L"Not refreshed: the feed could not be fetched",
               x + 16, y + 56, w - 32, 15, kHoliday);
        line += 14;
        most = 6;
    }
    for (size_t i = 0; i < channel.headlines.size() && i < most; ++i, line += 38) {
        p.Fill(kAccent, x + 20, line + 9, 6, 6);
        p.Text(channel.headlines[i], x + 36, line, w - 56, 18, kText);
    }
    // One mark per channel, the shown one lit, as the movie's channel switching shows it.
    for (size_t i = 0; i < channels.size(); ++i) {
        p.Fill(i == index ? kAccent : kDim, x + w - 20 - float(channels.size() - i) * 18, y + h - 22, 10, 10);
    }
}

void DrawPicture(Painter& p, const BoardState& state, Gdiplus::Bitmap* picture)
{
    const float x = 650, y = 110, w = 610, h = 360;
    p.Panel(x, y, w, h);
    if (!picture) {
        p.Text(state.Picture().empty() ? L"Slideshow: waiting for the pictures" : L"Slideshow: picture not readable",
               x + 16, y + 16, w - 32, 22, kDim);
        return;
    }
    float pw = static_cast<float>(picture->GetWidth());
    float ph = static_cast<float>(picture->GetHeight());
    if (pw <= 0 || ph <= 0) {
        return;
    }
    float scale = std::min((w - 16) / pw, (h - 16) / ph);
    float dw = pw * scale, dh = ph * scale;
    p.G().DrawImage(picture, Gdiplus::RectF(x + (w - dw) / 2, y + (h - dh) / 2, dw, dh));
}

void DrawCalendar(Painter& p, const BoardState& state, ULONGLONG now)
{
    const float x = 20, y = 490, w = 610, h = 290;
    p.Panel(x, y, w, h);
    if (!state.HasTime()) {
        return;
    }
    SYSTEMTIME today = state.Now(now);
    int year = today.wYear, month = today.wMonth;
    p.Text(std::wstring(kMonths[(month + 11) % 12]) + L" " + std::to_wstring(year), x + 16, y + 10, 300, 20, kText,
           true);
    const float cellW = 40, cellH = 32, gridX = x + 16, gridY = y + 64;
    // The weeks start on the day of the calendar settings.
    const int start = state.WeekStart();
    for (int column = 0; column < 7; ++column) {
        const int weekday = (start + column) % 7;
        p.Text(std::wstring(WeekdayName(weekday)).substr(0, 2), gridX + column * cellW, y + 40, cellW, 14,
               weekday == 0 ? kHoliday : kDim, false, Gdiplus::StringAlignmentCenter);
    }
    auto find = [](const std::vector<BoardDate>& dates, int yy, int mm, int dd) {
        return std::any_of(dates.begin(), dates.end(),
                           [&](const BoardDate& b) { return b.year == yy && b.month == mm && b.day == dd; });
    };
    const int first = (FirstWeekday(year, month) - start + 7) % 7;
    for (int day = 1; day <= DaysInMonth(year, month); ++day) {
        int cell = first + day - 1;
        float cx = gridX + (cell % 7) * cellW, cy = gridY + (cell / 7) * cellH;
        if (day == today.wDay) {
            p.Fill(kAccent, cx + 4, cy + 2, cellW - 8, cellH - 6);
        }
        bool holiday = (start + cell) % 7 == 0 || find(state.Holidays(), year, month, day);
        p.Text(std::to_wstring(day), cx, cy + 4, cellW, 16,
               day == today.wDay ? kBackground
               : holiday         ? kHoliday
                                 : kText,
               day == today.wDay, Gdiplus::StringAlignmentCenter);
        if (find(state.Plans(), year, month, day)) {
            p.Fill(kAccent, cx + cellW / 2 - 2, cy + cellH - 6, 4, 4);
        }
    }
    // What comes next: holidays and plans from today on, then the memo.
    struct Entry {
        BoardDate date;
        bool holiday;
    };
    std::vector<Entry> next;
    auto notBefore = [&](const BoardDate& d) {
        return d.year > year || (d.year == year && (d.month > month || (d.month == month && d.day >= today.wDay)));
    };
    for (const BoardDate& d : state.Holidays()) {
        if (notBefore(d)) {
            next.push_back({d, true});
        }
    }
    for (const BoardDate& d : state.Plans()) {
        if (notBefore(d)) {
            next.push_back({d, false});
        }
    }
    std::sort(next.begin(), next.end(), [](const Entry& a, const Entry& b) {
        return std::make_tuple(a.date.year, a.date.month, a.date.day) <
               std::make_tuple(b.date.year, b.date.month, b.date.day);
    });
    const float lx = x + 310, lw = w - 326;
    float ly = y + 10;
    p.Text(L"Coming up", lx, ly, lw, 18, kText, true);
    ly += 30;
    for (size_t i = 0; i < next.size() && i < 4; ++i, ly += 26) {
        const BoardDate& d = next[i].date;
        p.Text(std::to_wstring(d.day) + L" " + std::wstring(kMonths[(d.month + 11) % 12]).substr(0, 3) + L"  " + d.text,
               lx, ly, lw, 15, next[i].holiday ? kHoliday : kText);
    }
    if (next.empty()) {
        p.Text(L"Nothing planned", lx, ly, lw, 15, kDim);
        ly += 26;
    }
    ly += 10;
    p.Text(L"Memo", lx, ly, lw, 18, kText, true);
    ly += 30;
    for (size_t i = 0; i < state.Memo().size() && ly < y + h - 24; ++i, ly += 24) {
        p.Text(state.Memo()[i], lx, ly, lw, 15, kText);
    }
}

// The spectrum's bars, in the lower part of the music panel.
void DrawSpectrum(Painter& p, const BoardState& state)
{
    const auto& levels = state.Spectrum();
    if (levels.empty()) {
        return;
    }
    const float x = 650, y = 490, w = 610, h = 290;
    const float top = y + 136, bottom = y + h - 14, area = w - 32;
    float bar = area / float(levels.size());
    std::vector<Gdiplus::RectF> bars;
    bars.reserve(levels.size());
    for (size_t i = 0; i < levels.size(); ++i) {
        // Square root: quiet bands still show, as a level meter's scale does.
        float height = std::max(2.0f, std::sqrt(float(levels[i])) * (bottom - top));
        bars.emplace_back(x + 16 + float(i) * bar + 2, bottom - height, std::max(1.0f, bar - 4), height);
    }
    // All bars in one fill: here a fill costs far more than the few pixels of a bar.
    p.G().FillRectangles(p.Brush(kAccent), bars.data(), static_cast<INT>(bars.size()));
}

// The length of the player's position bar in the music panel.
constexpr float kPositionBar = 578;

// The player's position: its bar and its time, in the music panel.
void DrawPosition(Painter& p, const BoardState& state, ULONGLONG now)
{
    const float x = 650, y = 490;
    const BoardMusic& music = state.Music();
    if (music.title.empty()) {
        return;
    }
    unsigned long position = state.MusicPosition(now);
    const float barW = kPositionBar;
    p.Fill(kBackground, x + 16, y + 92, barW, 8);
    if (music.durationMs > 0) {
        p.Fill(kAccent, x + 16, y + 92, barW * float(position) / float(music.durationMs), 8);
    }
    p.Text(Minutes(position) + L" / " + Minutes(music.durationMs), x + 16, y + 104, barW, 15, kDim, false,
           Gdiplus::StringAlignmentFar);
}

void DrawMusic(Painter& p, const BoardState& state, ULONGLONG now)
{
    const float x = 650, y = 490, w = 610, h = 290;
    p.Panel(x, y, w, h);
    const BoardMusic& music = state.Music();
    if (music.title.empty()) {
        p.Text(L"Music: nothing chosen", x + 16, y + 16, w - 32, 22, kDim);
        return;
    }
    p.Text(music.title, x + 16, y + 12, w - 150, 26, kText, true);
    p.Text(music.status == L"Play"    ? L"Playing"
           : music.status == L"Pause" ? L"Paused"
                                      : L"Stopped",
           x + w - 146, y + 18, 130, 18, kAccent, false, Gdiplus::StringAlignmentFar);
    p.Text(music.album + L"  \x2014  " + music.artist, x + 16, y + 52, w - 32, 18, kDim);
    DrawPosition(p, state, now);
    DrawSpectrum(p, state);
}

// What the music panel shows beside the position and the bars, and what the position shows: the bar's length in
// whole pixels of the layout and the time.
std::wstring MusicPanelKey(const BoardState& state)
{
    const BoardMusic& music = state.Music();
    return music.title + L"|" + music.album + L"|" + music.artist + L"|" + music.status + L"|" +
           std::to_wstring(music.durationMs);
}

std::wstring ShownPositionKey(const BoardState& state, ULONGLONG now)
{
    const BoardMusic& music = state.Music();
    const unsigned long position = state.MusicPosition(now);
    const unsigned long length =
        music.durationMs > 0 ? static_cast<unsigned long>(kPositionBar * float(position) / float(music.durationMs)) : 0;
    return Minutes(position) + L"|" + std::to_wstring(length);
}

} // namespace

BoardPainter::BoardPainter()
{
    Gdiplus::GdiplusStartupInput input;
    m_started = Gdiplus::GdiplusStartup(&m_token, &input, nullptr) == Gdiplus::Ok;
    if (m_started) {
        m_kit = std::make_unique<Kit>();
    }
}

BoardPainter::~BoardPainter()
{
    m_picture.reset();
    m_icons.clear();
    m_kit.reset();
    if (m_started) {
        Gdiplus::GdiplusShutdown(m_token);
    }
}

Gdiplus::Bitmap* BoardPainter::PictureFor(const std::wstring& path)
{
    if (path != m_picturePath) {
        m_picturePath = path;
        m_picture.reset();
        // The decoder trusts a picture's headers and ends the process on some that lie: a user's folder can hold one.
        if (!path.empty() && PictureFileDecodable(path)) {
            std::unique_ptr<Gdiplus::Bitmap> loaded(Gdiplus::Bitmap::FromFile(path.c_str()));
            // A copy at the panel's size: scaling the whole picture at every paint is slow here.
            if (loaded && loaded->GetLastStatus() == Gdiplus::Ok && loaded->GetWidth() > 0 && loaded->GetHeight() > 0) {
                float scale =
                    std::min(1.0f, std::min(594.0f / float(loaded->GetWidth()), 344.0f / float(loaded->GetHeight())));
                INT w = std::max(1, INT(float(loaded->GetWidth()) * scale));
                INT h = std::max(1, INT(float(loaded->GetHeight()) * scale));
                auto copy = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppARGB);
                Gdiplus::Graphics g(copy.get());
                g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBilinear);
                if (g.DrawImage(loaded.get(), 0, 0, w, h) == Gdiplus::Ok) {
                    m_picture = std::move(copy);
                }
            }
        }
    }
    return m_picture.get();
}

Gdiplus::Bitmap* BoardPainter::IconFor(const std::wstring& path)
{
    if (path.empty()) {
        return nullptr;
    }
    auto known = m_icons.find(path);
    if (known != m_icons.end()) {
        return known->second.get();
    }
    std::unique_ptr<Gdiplus::Bitmap>& icon = m_icons[path];
    std::string bytes;
    if (!ReadSmallFile(path, 1024 * 1024, &bytes)) {
        return nullptr;
    }
    SwfBitmap bitmap;
    if (!ReadSwfBitmap(bytes, &bitmap)) {
        return nullptr;
    }
    icon = std::make_unique<Gdiplus::Bitmap>(INT(bitmap.width), INT(bitmap.height), PixelFormat32bppARGB);
    for (unsigned yy = 0; yy < bitmap.height; ++yy) {
        for (unsigned xx = 0; xx < bitmap.width; ++xx) {
            icon->SetPixel(INT(xx), INT(yy), Gdiplus::Color(bitmap.argb[size_t(yy) * bitmap.width + xx]));
        }
    }
    return icon.get();
}

namespace {

// The parts' places in the 1280 x 800 layout.
struct PartPlace {
    unsigned part;
    Gdiplus::RectF box;
    Gdiplus::Color under; // what lies under the part
};
const PartPlace kPartPlaces[] = {
    {kPartClock, Gdiplus::RectF(0, 0, kWidth, 105), kBackground},
    {kPartMusic, Gdiplus::RectF(650, 490, 610, 290), kBackground},
    {kPartNews, Gdiplus::RectF(20, 110, 610, 360), kBackground},
    {kPartPicture, Gdiplus::RectF(650, 110, 610, 360), kBackground},
    // The bars alone, inside the music panel: the pump's levels come many times a second.
    {kPartSpectrum, Gdiplus::RectF(666, 620, 578, 150), kPanel},
    // The position's bar and time, inside the music panel, above the bars: it moves on every second.
    {kPartPosition, Gdiplus::RectF(666, 580, 578, 38), kPanel},
};

float Scale(int width, int height)
{
    return std::min(float(width) / kWidth, float(height) / kHeight);
}

} // namespace

std::wstring BoardPainter::ClockKey(const BoardState& state, ULONGLONG nowTick)
{
    return ClockBandKey(state, nowTick);
}

std::wstring BoardPainter::MusicKey(const BoardState& state)
{
    return MusicPanelKey(state);
}

std::wstring BoardPainter::PositionKey(const BoardState& state, ULONGLONG nowTick)
{
    return ShownPositionKey(state, nowTick);
}

unsigned BoardPainter::Parts()
{
    unsigned parts = 0;
    for (const PartPlace& place : kPartPlaces) {
        parts |= place.part;
    }
    return parts;
}

RECT BoardPainter::PartRect(unsigned part, int width, int height)
{
    const PartPlace* place = std::find_if(std::begin(kPartPlaces), std::end(kPartPlaces),
                                          [&](const PartPlace& p) { return p.part == part; });
    if (place == std::end(kPartPlaces)) {
        return RECT{0, 0, width, height};
    }
    const Gdiplus::RectF& box = place->box;
    float scale = Scale(width, height);
    float x0 = (float(width) - kWidth * scale) / 2, y0 = (float(height) - kHeight * scale) / 2;
    return RECT{LONG(std::floor(x0 + box.X * scale)) - 1, LONG(std::floor(y0 + box.Y * scale)) - 1,
                LONG(std::ceil(x0 + (box.X + box.Width) * scale)) + 1,
                LONG(std::ceil(y0 + (box.Y + box.Height) * scale)) + 1};
}

std::wstring BoardPainter::CopyKey(unsigned part, const BoardState& state)
{
    if (part == kPartNews) {
        return state.Channels().empty() ? std::wstring()
                                        : std::to_wstring(state.CurrentChannel() % state.Channels().size());
    }
    return part == kPartPicture ? state.Picture() : std::wstring();
}

bool BoardPainter::PutCopy(HDC dc, int width, int height, unsigned part, const std::wstring& key)
{
    auto copy = std::find_if(m_copies.begin(), m_copies.end(),
                             [&](const PartCopy& c) { return c.part == part && c.key == key; });
    fw::UniqueMemoryDc memory(copy == m_copies.end() ? nullptr : ::CreateCompatibleDC(dc));
    if (!memory) {
        return false;
    }
    RECT box = PartRect(part, width, height);
    HGDIOBJ old = ::SelectObject(memory.get(), copy->bitmap.get());
    const bool put = ::BitBlt(dc, box.left, box.top, box.right - box.left, box.bottom - box.top, memory.get(), 0, 0,
                              SRCCOPY) != FALSE;
    ::SelectObject(memory.get(), old);
    return put;
}

void BoardPainter::KeepCopy(HDC dc, int width, int height, unsigned part, const std::wstring& key)
{
    // A few screens' worth at most: a longer rotation draws the rest each time.
    constexpr size_t kMaxCopies = 16;
    if (m_copies.size() >= kMaxCopies || std::any_of(m_copies.begin(), m_copies.end(), [&](const PartCopy& c) {
            return c.part == part && c.key == key;
        })) {
        return;
    }
    RECT box = PartRect(part, width, height);
    const int w = box.right - box.left, h = box.bottom - box.top;
    fw::UniqueMemoryDc memory(::CreateCompatibleDC(dc));
    fw::UniqueGdi<HBITMAP> bitmap(w > 0 && h > 0 ? ::CreateCompatibleBitmap(dc, w, h) : nullptr);
    if (!memory || !bitmap) {
        return;
    }
    HGDIOBJ old = ::SelectObject(memory.get(), bitmap.get());
    const bool kept = ::BitBlt(memory.get(), 0, 0, w, h, dc, box.left, box.top, SRCCOPY) != FALSE;
    ::SelectObject(memory.get(), old);
    if (kept) {
        m_copies.push_back({part, key, std::move(bitmap)});
    }
}

void BoardPainter::Draw(HDC dc, int width, int height, const BoardState& state, ULONGLONG nowTick, unsigned parts)
{
    const bool whole = (parts & ~Parts()) != 0;
    if (whole) {
        m_copies.clear(); // what the board shows changed: the copies may no longer hold
    } else {
        for (unsigned part : {unsigned(kPartNews), unsigned(kPartPicture)}) {
            if ((parts & part) != 0 && PutCopy(dc, width, height, part, CopyKey(part, state))) {
                parts &= ~part;
            }
        }
    }
    {
        Gdiplus::Graphics g(dc);
        g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
        g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
        float scale = Scale(width, height);
        const float x0 = (float(width) - kWidth * scale) / 2, y0 = (float(height) - kHeight * scale) / 2;
        Painter p(g, *m_kit);
        const auto& channels = state.Channels();
        auto drawPart = [&](unsigned part) {
            switch (part) {
            case kPartClock:
                DrawClock(p, state, nowTick);
                break;
            case kPartMusic:
                DrawMusic(p, state, nowTick);
                break;
            case kPartNews:
                DrawNews(p, state,
                         channels.empty() ? nullptr
                                          : IconFor(channels[state.CurrentChannel() % channels.size()].iconFile));
                break;
            case kPartPicture:
                DrawPicture(p, state, PictureFor(state.Picture()));
                break;
            case kPartSpectrum:
                DrawSpectrum(p, state);
                break;
            case kPartPosition:
                DrawPosition(p, state, nowTick);
                break;
            default:
                break;
            }
        };
        if (!whole) {
            // Only what moved: the rest of the last drawing stays.
            g.TranslateTransform(x0, y0);
            g.ScaleTransform(scale, scale);
            for (const PartPlace& place : kPartPlaces) {
                if ((parts & place.part) == 0) {
                    continue;
                }
                g.SetClip(place.box);
                p.Fill(place.under, place.box.X, place.box.Y, place.box.Width, place.box.Height);
                drawPart(place.part);
                g.ResetClip();
            }
        } else {
            g.Clear(kBackground);
            g.TranslateTransform(x0, y0);
            g.ScaleTransform(scale, scale);
            drawPart(kPartClock);
            drawPart(kPartNews);
            drawPart(kPartPicture);
            DrawCalendar(p, state, nowTick);
            drawPart(kPartMusic);
        }
    }
    ::GdiFlush();
    for (unsigned part : {unsigned(kPartNews), unsigned(kPartPicture)}) {
        if ((parts & part) != 0) {
            KeepCopy(dc, width, height, part, CopyKey(part, state));
        }
    }
}

bool BoardPainter::Paint(HDC dc, const RECT& area, const BoardState& state, ULONGLONG nowTick, unsigned generation,
                         unsigned parts)
{
    int width = area.right - area.left, height = area.bottom - area.top;
    if (!m_started || width <= 0 || height <= 0) {
        return false;
    }
    // Drawn off screen, then copied at once: no flicker at every second's repaint. The canvas stays selected in
    // its own DC from one paint to the next: the spectrum's bars are painted many times a second.
    if (!m_canvasDc) {
        m_canvasDc.reset(::CreateCompatibleDC(dc));
        m_canvasOld = nullptr;
    }
    if (!m_canvasDc) {
        return false;
    }
    if (!m_canvas || width != m_canvasWidth || height != m_canvasHeight) {
        if (m_canvasOld) {
            ::SelectObject(m_canvasDc.get(), m_canvasOld);
            m_canvasOld = nullptr;
        }
        m_canvas.reset(::CreateCompatibleBitmap(dc, width, height));
        m_copies.clear();
        m_canvasWidth = width;
        m_canvasHeight = height;
        m_canvasDrawn = false;
        if (m_canvas) {
            m_canvasOld = ::SelectObject(m_canvasDc.get(), m_canvas.get());
        }
    }
    if (!m_canvas) {
        return false;
    }
    if (!m_canvasDrawn || generation != m_canvasGeneration) {
        Draw(m_canvasDc.get(), width, height, state, nowTick, m_canvasDrawn ? parts : unsigned(kPartAll));
        m_canvasGeneration = generation;
        m_canvasDrawn = true;
    }
    ::BitBlt(dc, area.left, area.top, width, height, m_canvasDc.get(), 0, 0, SRCCOPY);
    return true;
}

} // namespace flash
