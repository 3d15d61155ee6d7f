/*
 * Gathers the options from the description, hands them to a drop-down list and from then on reads
 * them back from that control. A value is valid only if it equals an option's text exactly, so
 * CreateControl must run before ValidateValue can accept anything.
 */
#include "ConfComboBoxRow.h"

void CConfComboBoxRow::TakeChild(const std::wstring& name, IXMLDOMNode*, const std::wstring& text)
{
    if (name == L"default" && !m_hasDefault) {
        m_hasDefault = true;
        // The default is not checked here, since its option may come later in the description;
        // ExchangeValue settles a default that matches none.
        Value = text;
    } else if (name == L"option") {
        m_options.push_back(text);
    }
}

bool CConfComboBoxRow::CreateControl(int top, int lineHeight, int width)
{
    const int controlWidth = width - 5 - kControlLeft;
    m_combo = MakeChild(L"ComboBox", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, kControlLeft, top, controlWidth,
                        5 * lineHeight);
    if (!m_combo) {
        return false;
    }
    ::MoveWindow(m_combo, kControlLeft, top, controlWidth, lineHeight, FALSE);
    for (const std::wstring& option : m_options) {
        ::SendMessageW(m_combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(option.c_str()));
    }
    // The list holds its own copies of the strings now. FinishDescription tests this vector, so it
    // has to run before the control is made.
    m_options.clear();
    return true;
}

std::wstring CConfComboBoxRow::OptionText(int index) const
{
    const LRESULT length = ::SendMessageW(m_combo, CB_GETLBTEXTLEN, WPARAM(index), 0);
    if (length == CB_ERR) {
        return std::wstring();
    }
    // CB_GETLBTEXT also writes a terminator that the length leaves out: a text of 5 needs 6 places
    // and is then cut back to 5.
    std::wstring text(size_t(length) + 1, L'\0');
    ::SendMessageW(m_combo, CB_GETLBTEXT, WPARAM(index), reinterpret_cast<LPARAM>(&text[0]));
    text.resize(size_t(length));
    return text;
}

std::wstring CConfComboBoxRow::SelectedText() const
{
    const int selected = int(::SendMessageW(m_combo, CB_GETCURSEL, 0, 0));
    return selected == CB_ERR ? std::wstring() : OptionText(selected);
}

bool CConfComboBoxRow::ValidateValue(const std::wstring& value) const
{
    if (!m_combo || !::IsWindow(m_combo)) {
        return false;
    }
    const int count = int(::SendMessageW(m_combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        if (OptionText(i) == value) {
            return true;
        }
    }
    return false;
}

void CConfComboBoxRow::ExchangeValue(int toControl)
{
    if (!toControl) {
        Value = SelectedText();
        return;
    }
    const int count = int(::SendMessageW(m_combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        if (OptionText(i) == Value) {
            ::SendMessageW(m_combo, CB_SETCURSEL, WPARAM(i), 0);
            return;
        }
    }
    // No option matches: the first one is shown, and becomes the value.
    ::SendMessageW(m_combo, CB_SETCURSEL, 0, 0);
    // Value follows the list, so that IsModified does not report a change the user never made.
    Value = OptionText(0);
}

void CConfComboBoxRow::DrawBackground(HDC dc, const RECT& rect)
{
    CConfControlInf::DrawBackground(dc, rect);
    DrawLabel(dc, 0);
}
