#pragma once
// Draws a plain board from the board state: clock and date, the shown news channel, today's calendar with
// holidays, plans and memo, the slideshow's picture and the music player with its spectrum. Laid out at
// 1280 x 800 and scaled to the window.
#include "BoardState.h"

#include "framework/Handles.h"

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace Gdiplus {
class Bitmap;
}

namespace flash {

class BoardPainter {
public:
    BoardPainter();
    ~BoardPainter();
    BoardPainter(const BoardPainter&) = delete;
    BoardPainter& operator=(const BoardPainter&) = delete;

    // False when GDI+ could not be started: the caller paints something plainer. The board is drawn anew only
    // when `generation` (the caller's count of changes) or the size differs from the last drawing; otherwise
    // the last drawing is copied, so that a repaint the board did not ask for costs next to nothing.
    // `parts` says what changed since the last drawing: only those parts are drawn anew when it names no more.
    bool Paint(HDC dc, const RECT& area, const BoardState& state, ULONGLONG nowTick, unsigned generation,
               unsigned parts = kPartAll);
    // Where a part lies in a window of this size (the whole window for kPartAll).
    static RECT PartRect(unsigned part, int width, int height);
    // Every part that is drawn on its own.
    static unsigned Parts();
    // What the clock band shows at `nowTick`, as text: the band needs drawing again only when this changes.
    static std::wstring ClockKey(const BoardState& state, ULONGLONG nowTick);
    // The same for the music panel without its position and bars, and for the position.
    static std::wstring MusicKey(const BoardState& state);
    static std::wstring PositionKey(const BoardState& state, ULONGLONG nowTick);

    class Kit;

private:
    Gdiplus::Bitmap* PictureFor(const std::wstring& path);
    Gdiplus::Bitmap* IconFor(const std::wstring& path);

    void Draw(HDC dc, int width, int height, const BoardState& state, ULONGLONG nowTick, unsigned parts);
    // The slideshow and the news panel come round again unchanged: each picture and channel is drawn once and
    // copied from then on, until a change of the whole board.
    static std::wstring CopyKey(unsigned part, const BoardState& state);
    bool PutCopy(HDC dc, int width, int height, unsigned part, const std::wstring& key);
    void KeepCopy(HDC dc, int width, int height, unsigned part, const std::wstring& key);

    ULONG_PTR m_token = 0;
    bool m_started = false;
    std::unique_ptr<Kit> m_kit; // made after GDI+ has started, gone before it shuts down
    std::wstring m_picturePath;
    std::unique_ptr<Gdiplus::Bitmap> m_picture;
    std::map<std::wstring, std::unique_ptr<Gdiplus::Bitmap>> m_icons;
    struct PartCopy {
        unsigned part;
        std::wstring key;
        fw::UniqueGdi<HBITMAP> bitmap;
    };
    std::vector<PartCopy> m_copies; // drawn at the canvas's size
    fw::UniqueGdi<HBITMAP> m_canvas;
    fw::UniqueMemoryDc m_canvasDc; // holds m_canvas selected, goes before it
    HGDIOBJ m_canvasOld = nullptr; // what m_canvasDc held before
    int m_canvasWidth = 0;
    int m_canvasHeight = 0;
    unsigned m_canvasGeneration = 0;
    bool m_canvasDrawn = false;
};

} // namespace flash
