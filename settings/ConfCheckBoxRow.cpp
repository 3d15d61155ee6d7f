/*
 * Keeps a row's text value and its check box in step: the description sets the starting value,
 * ExchangeValue copies it either way, and IsModified compares the two. The box must exist before
 * the last two are called.
 */
#include "ConfCheckBoxRow.h"

void CConfCheckBoxRow::TakeChild(const std::wstring& name, IXMLDOMNode*, const std::wstring& text)
{
    // The first default that is a value of the box counts.
    if (name == L"default" && !m_hasDefault && ValidateValue(text)) {
        m_hasDefault = true;
        Value = text;
    }
}

bool CConfCheckBoxRow::FinishDescription()
{
    // A description without a usable default starts checked; one without a label is refused.
    if (!m_hasDefault) {
        Value = L"1";
    }
    return m_hasLabel;
}

bool CConfCheckBoxRow::CreateControl(int top, int lineHeight, int width)
{
    m_box = MakeChild(L"Button", Label.c_str(), BS_AUTOCHECKBOX | BS_LEFT | BS_VCENTER | WS_TABSTOP, 5, top, width - 10,
                      lineHeight);
    return m_box != nullptr;
}

void CConfCheckBoxRow::ExchangeValue(int toControl)
{
    if (toControl) {
        ::SendMessageW(m_box, BM_SETCHECK, Value == L"1" ? BST_CHECKED : BST_UNCHECKED, 0);
    } else {
        Value = Checked() ? L"1" : L"0";
    }
}

bool CConfCheckBoxRow::IsModified() const
{
    return (Value == L"1") != Checked();
}
