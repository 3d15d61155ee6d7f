#pragma once
// A list of lines with a check mark each (the general page's modules): a click on a line or the Space key
// toggles its mark. The list owns its items.
#include "ConfListBox.h"

#include <string>

class CConfCheckListItem {
public:
    CConfCheckListItem(std::wstring text, LPARAM value) : Text(std::move(text)), Value(value) {}
    int Checked = 0;
    std::wstring Text;
    // What the page chose to identify the line by (the general page: the module's page).
    LPARAM Value;
};

constexpr UINT kCheckedBitmap = 141;
constexpr UINT kUncheckedBitmap = 142;

class CConfCheckListBox : public CConfListBox {
public:
    ~CConfCheckListBox() override;
    const wchar_t* RuntimeClassName() const override { return L"CConfCheckListBox"; }

    // Appends a line; the list owns the item from now on. The line's index, or a negative value (the item
    // is then deleted).
    int Add(CConfCheckListItem* item);
    CConfCheckListItem* ItemAt(int index) const;
    // Toggles a line's mark and redraws it.
    void Toggle(int index);

protected:
    void DrawContent(HDC dc, const RECT& rect, const DRAWITEMSTRUCT& item) override;
    BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    // The line under a client point, or -1 (below the last line, or no lines).
    int LineAt(LPARAM point) const;
};
