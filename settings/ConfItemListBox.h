#pragma once
// A list of the library's line items (photo elements, news channels): each line shows the item's own text in
// the item's own text format. The items belong to the page, not to the list.
#include "ConfListBox.h"

class CConfItemListBox : public CConfListBox {
public:
    const wchar_t* RuntimeClassName() const override { return L"CConfItemListBox"; }

    int Add(PalvoListBoxEx::PalvoListBoxExItem* item) const { return AddItemData(LPARAM(item)); }
    PalvoListBoxEx::PalvoListBoxExItem* ItemAt(int index) const
    {
        const LPARAM data = GetItemData(index);
        return data == LB_ERR ? nullptr : reinterpret_cast<PalvoListBoxEx::PalvoListBoxExItem*>(data);
    }

protected:
    void DrawContent(HDC dc, const RECT& rect, const DRAWITEMSTRUCT& item) override;
};
