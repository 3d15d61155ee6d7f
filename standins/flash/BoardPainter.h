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

namespace Gdiplus {
class Bitmap;
}

namespace flash {

// The parts of the board that change on their own: the clock band every second, the music panel with the
// player's position and the spectrum while music plays. Anything else redraws the whole board.
enum BoardPart : unsigned {
    kPartClock = 1,
    kPartMusic = 2,
    kPartAll = 0xFF,
};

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

private:
    Gdiplus::Bitmap* PictureFor(const std::wstring& path);
    Gdiplus::Bitmap* IconFor(const std::wstring& path);

    void Draw(HDC dc, int width, int height, const BoardState& state, ULONGLONG nowTick, unsigned parts);

    ULONG_PTR m_token = 0;
    bool m_started = false;
    std::wstring m_picturePath;
    std::unique_ptr<Gdiplus::Bitmap> m_picture;
    std::map<std::wstring, std::unique_ptr<Gdiplus::Bitmap>> m_icons;
    fw::UniqueGdi<HBITMAP> m_canvas;
    int m_canvasWidth = 0;
    int m_canvasHeight = 0;
    unsigned m_canvasGeneration = 0;
    bool m_canvasDrawn = false;
};

} // namespace flash
