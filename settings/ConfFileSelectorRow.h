#pragma once
// An add-on row that chooses a file: a framed path field and a browse button; its value is the full path
// of an existing file.
#include "ConfControlInf.h"
#include "ConfigItemWindow.h"
#include "contracts/plv/PlvControls.h"

#include <utility>
#include <vector>

class CConfFileSelectorRow : public CConfControlInf {
public:
    CConfFileSelectorRow(const std::wstring& key, HFONT font);

    bool ValidateValue(const std::wstring& value) const override;
    void ExchangeValue(int toControl) override;
    bool IsModified() const override { return m_path.LeftText() != Value; }
    void DrawBackground(HDC dc, const RECT& rect) override;
    const CConfigItemWindow& PathField() const { return m_path; }
    HWND BrowseButton() const { return m_browse.GetSafeHwnd(); }

    // The open dialog's filter of the pairs (extension, description); without pairs the UI language's.
    static std::wstring Filter(const std::vector<std::pair<std::wstring, std::wstring>>& pairs, int language);
    static const wchar_t* BrowseCaption(int language);
    // A full path (a drive or a share) of a file or folder that exists.
    static bool IsExistingFullPath(const std::wstring& path);

protected:
    void TakeChild(const std::wstring& name, IXMLDOMNode* child, const std::wstring& text) override;
    bool CreateControl(int top, int lineHeight, int width) override;
    BOOL OnRowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void Browse();

    bool m_hasDefault = false;
    std::vector<std::pair<std::wstring, std::wstring>> m_filters;
    CConfigItemWindow m_path;
    PalvoButton2 m_browse;
};
