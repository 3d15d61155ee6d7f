#pragma once
// A list of full file paths (the display page's pictures): each line shows the file's name without folder
// and extension. The list owns its paths.
#include "ConfListBox.h"

#include <string>

class CConfPathListBox : public CConfListBox {
public:
    ~CConfPathListBox() override;
    const wchar_t* RuntimeClassName() const override { return L"CConfPathListBox"; }

    // Appends a line for the path; its index, or a negative value.
    int AddPath(const std::wstring& path);
    // The path of a line; empty when there is none.
    std::wstring PathAt(int index) const;

    // What a line shows: the part after the last backslash, without its last dot and what follows it (a dot
    // in a folder name does not count).
    static std::wstring DisplayName(const std::wstring& path);

protected:
    void DrawContent(HDC dc, const RECT& rect, const DRAWITEMSTRUCT& item) override;
    BOOL OnChildNotify(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
};
