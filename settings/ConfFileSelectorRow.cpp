/*
 * Lets the user pick a file through a browse button and shows the chosen path beside it. The
 * description supplies a default path and the open dialog's filters; CreateControl then lays out
 * both controls from the caption's width. A click reaches OnRowMessage, which opens the dialog,
 * and an accepted path goes into the field only. Value follows when ExchangeValue(0) runs; until
 * then the two can differ, which is what IsModified reports.
 */
#include "ConfFileSelectorRow.h"

#include "GdiScope.h"
#include "base/FileUtil.h"
#include "base/UILanguage.h"
#include "base/XmlDoc.h"
#include "framework/FileDialog.h"
#include "modules/photo/PhotoXml.h"

#include <shlwapi.h>

#include <cwchar>

namespace {
// Ties three places together: the button's creation, its subclassing by id and the test in
// OnRowMessage.
constexpr UINT kBrowseButton = 1;
} // namespace

CConfFileSelectorRow::CConfFileSelectorRow(const std::wstring& key, HFONT font)
    : CConfControlInf(key, font),
      m_path(font, RGB(0, 0, 0), RGB(255, 255, 255), DT_SINGLELINE | DT_VCENTER | DT_PATH_ELLIPSIS | DT_NOPREFIX, true)
{
}

const wchar_t* CConfFileSelectorRow::BrowseCaption(int language)
{
    switch (language) {
    case 0:
        return L"参照...";
    case 1:
        return L"Parcourir...";
    case 3:
        return L"Durchsuchen...";
    case 6:
        return L"Examinar...";
    case 7:
        return L"Обзор...";
    default:
        return L"Browse...";
    }
}

std::wstring CConfFileSelectorRow::Filter(const std::vector<std::pair<std::wstring, std::wstring>>& pairs, int language)
{
    if (pairs.empty()) {
        switch (language) {
        case 0:
            return L"すべてのファイル|*.*||";
        case 1:
            return L"Tous les dossiers|*.*||";
        case 6:
            return L"Todos los archivos|*.*||";
        case 7:
            return L"Все файлы|*.*||";
        default:
            return L"All files|*.*||";
        }
    }
    std::wstring filter;
    for (const auto& pair : pairs) {
        // Each pair becomes description, bar, pattern, bar: (jpg, Pictures) gives Pictures|*.jpg|
        // and the bar added after the loop closes the list, as in Pictures|*.jpg||.
        filter += pair.second + L"|*." + pair.first + L"|";
    }
    return filter + L"|";
}

bool CConfFileSelectorRow::IsExistingFullPath(const std::wstring& path)
{
    // Only a full path names the same file for the board as for this program: a relative one would depend
    // on the current folder of whoever reads it.
    return !path.empty() && !::PathIsRelativeW(path.c_str()) && FileExists(path);
}

bool CConfFileSelectorRow::ValidateValue(const std::wstring& value) const
{
    return IsExistingFullPath(value);
}

void CConfFileSelectorRow::TakeChild(const std::wstring& name, IXMLDOMNode* child, const std::wstring& text)
{
    // A default that names no existing full path leaves the flag unset, so a later valid one can
    // still be taken.
    if (name == L"default" && !m_hasDefault && ValidateValue(text)) {
        m_hasDefault = true;
        Value = text;
    } else if (name == L"filter") {
        std::wstring extension;
        GetXmlAttribute(AsPhotoElement(child).Get(), L"ext", extension);
        // A filter needs both halves, because Filter joins them without checking again.
        if (!extension.empty() && !text.empty()) {
            m_filters.emplace_back(extension, text);
        }
    }
}

bool CConfFileSelectorRow::CreateControl(int top, int lineHeight, int width)
{
    const wchar_t* caption = BrowseCaption(GetUILanguage());
    SIZE size = {};
    {
        CWindowDc dc(m_hWnd);
        CSelectScope font(dc.get(), m_font);
        ::GetTextExtentPoint32W(dc.get(), caption, int(wcslen(caption)), &size);
    }
    // Half the caption's width again is the padding: a 60-pixel caption in a row 400 wide gives a
    // button 90 wide at 305, and the path field runs from 155 to 303.
    const int buttonWidth = int(1.5 * size.cx);
    const int buttonLeft = width - 5 - buttonWidth;
    HWND button = MakeChild(L"Button", caption, BS_PUSHBUTTON | WS_TABSTOP, buttonLeft, top, buttonWidth, lineHeight,
                            kBrowseButton);
    // SubclassDlgItem looks the button up by its id, so the button must already exist as a child
    // of this row.
    if (!button || !m_browse.SubclassDlgItem(kBrowseButton, this)) {
        return false;
    }
    m_path.SetFont(m_font);
    if (!m_path.Create(WS_CHILD | WS_VISIBLE, RECT{kControlLeft, top, buttonLeft - 2, top + lineHeight}, this, 0)) {
        return false;
    }
    m_path.SetTexts(Value, std::wstring());
    return true;
}

void CConfFileSelectorRow::ExchangeValue(int toControl)
{
    if (toControl) {
        m_path.SetTexts(Value, std::wstring());
    } else {
        Value = m_path.LeftText();
    }
}

void CConfFileSelectorRow::Browse()
{
    const std::wstring filter = Filter(m_filters, GetUILanguage());
    fw::CFileDialog dialog(true, nullptr, nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, filter.c_str(), this);
    // The classic structure size.
    dialog.m_ofn.lStructSize = 88;
    if (dialog.DoModal() == IDOK) {
        m_path.SetTexts(dialog.GetPathName(), std::wstring());
    }
}

void CConfFileSelectorRow::DrawBackground(HDC dc, const RECT& rect)
{
    CConfControlInf::DrawBackground(dc, rect);
    DrawLabel(dc, 0);
}

BOOL CConfFileSelectorRow::OnRowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_COMMAND && LOWORD(wParam) == kBrowseButton && HIWORD(wParam) == BN_CLICKED) {
        Browse();
        *result = 0;
        return TRUE;
    }
    return FALSE;
}
