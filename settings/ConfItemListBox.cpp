/*
 * Draws a line as its item asks, with the item's text and DrawText flags; null item data leaves
 * the bare row.
 */
#include "ConfItemListBox.h"

#include <string>

void CConfItemListBox::DrawContent(HDC dc, const RECT& rect, const DRAWITEMSTRUCT& item)
{
    const auto* line = reinterpret_cast<const PalvoListBoxEx::PalvoListBoxExItem*>(item.itemData);
    if (!line) {
        return;
    }
    std::wstring text;
    line->GetDisplayName(text);
    RECT r = TextRect(rect);
    ::DrawTextW(dc, text.c_str(), int(text.size()), &r, line->GetStyle());
}
