#pragma once
// The look that the settings pages' list boxes share: a one-pixel frame of the library's edge windows, the
// library's scroll bars, zebra rows of 18 pixels, a light-blue selection and a blue focus rectangle, each line
// drawn off-screen and copied in one block. The derived lists say what a line holds and draw its content.
#include "contracts/plv/PlvControls.h"

class CConfListBox : public PalvoListBox {
public:
    static constexpr int kItemHeight = 18;
    static constexpr COLORREF kEvenRow = RGB(238, 239, 241);
    static constexpr COLORREF kOddRow = RGB(255, 255, 255);
    static constexpr COLORREF kSelected = RGB(142, 223, 255);
    static constexpr COLORREF kFocus = RGB(59, 177, 227);
    static constexpr COLORREF kDisabled = RGB(184, 198, 204);
    static COLORREF RowColour(int index) { return index % 2 == 0 ? kEvenRow : kOddRow; }

    // Binds the dialog's owner-drawn list (fixed item height) and sets up its frame.
    BOOL Attach(UINT id, fw::CWnd* parent);
    // The four edge windows one pixel outside the list in its parent, and the scroll-bar painter.
    void SetUpFrame();

protected:
    void MeasureItem(MEASUREITEMSTRUCT& item) override { item.itemHeight = kItemHeight; }
    void DrawItem(const DRAWITEMSTRUCT& item) override;
    // The line's own content, drawn over its row colour into `dc` at `rect` (origin-based).
    virtual void DrawContent(HDC dc, const RECT& rect, const DRAWITEMSTRUCT& item) = 0;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // The text rectangle of a line: the line narrowed by 5 pixels on both sides.
    static RECT TextRect(const RECT& line, int left = 5);

private:
    void EraseBackground(HDC dc) const;

    PalvoEdge m_edges[4];
    PalvoScrollBarPaintHook m_hook;
};
