/*
 * Keeps an add-on value as free text: the first `default` element fills Value, CreateControl seeds
 * the edit box from it, and ExchangeValue then copies between the two.
 */
#include "ConfEditBoxRow.h"

#include <vector>

std::wstring WindowText(HWND window)
{
    const int length = ::GetWindowTextLengthW(window);
    if (length <= 0) {
        return std::wstring();
    }
    // The extra element holds the terminating null; building the result from data() stops at the
    // first null, so an unused tail is left out.
    std::vector<wchar_t> text(size_t(length) + 1, L'\0');
    ::GetWindowTextW(window, text.data(), length + 1);
    return text.data();
}

void CConfEditBoxRow::TakeChild(const std::wstring& name, IXMLDOMNode*, const std::wstring& text)
{
    // The flag, not Value, marks the first default, so an empty one counts too and later ones are
    // ignored.
    if (name == L"default" && !m_hasDefault) {
        m_hasDefault = true;
        Value = text;
    }
}

bool CConfEditBoxRow::CreateControl(int top, int lineHeight, int width)
{
    m_edit = MakeChild(L"Edit", Value.c_str(), ES_AUTOHSCROLL | ES_LEFT | WS_BORDER | WS_TABSTOP, kControlLeft, top,
                       width - 5 - kControlLeft, lineHeight);
    return m_edit != nullptr;
}

std::wstring CConfEditBoxRow::Text() const
{
    return WindowText(m_edit);
}

void CConfEditBoxRow::ExchangeValue(int toControl)
{
    if (toControl) {
        ::SetWindowTextW(m_edit, Value.c_str());
    } else {
        Value = Text();
    }
}

void CConfEditBoxRow::DrawBackground(HDC dc, const RECT& rect)
{
    CConfControlInf::DrawBackground(dc, rect);
    DrawLabel(dc, 0);
}
