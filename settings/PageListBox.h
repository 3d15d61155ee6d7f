#pragma once
// The settings dialog's page list: owner-drawn, one 36-pixel item per page (the item's data is the page),
// framed by four one-pixel edges that follow the list when it moves.
#include "contracts/plv/PlvControls.h"

class CConfWindowInf;

class CPageListBox : public PalvoListBox {
public:
    const wchar_t* RuntimeClassName() const override { return L"CPageListBox"; }
    // Binds the list, places it at `rect` (parent coordinates) and creates its frame there.
    BOOL Attach(UINT id, fw::CWnd* parent, const RECT& rect);
    void MoveWindow(const RECT& rect);
    CConfWindowInf* PageAt(int index) const { return reinterpret_cast<CConfWindowInf*>(GetItemData(index)); }

    static constexpr int kItemHeight = 36;
    // The bitmaps of a page kind, normal and selected.
    static UINT IconFor(int kind, bool selected);

protected:
    void DrawItem(const DRAWITEMSTRUCT& item) override;
    void MeasureItem(MEASUREITEMSTRUCT& item) override { item.itemHeight = kItemHeight; }
    int CompareItem(const COMPAREITEMSTRUCT&) override { return 0; }
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    // Where the four edges go around the list's present place: left, top, right, bottom.
    void EdgeRects(RECT (&edges)[4]) const;
    void PlaceEdges();

    PalvoEdge m_edges[4];
};
