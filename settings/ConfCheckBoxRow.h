/*
 * Declares the check box row, which fills in the base class's steps for describing, creating and
 * exchanging a value.
 */
#pragma once
// An add-on row with a check box: "1" checked, "0" unchecked.
#include "ConfControlInf.h"

class CConfCheckBoxRow : public CConfControlInf {
public:
    CConfCheckBoxRow(const std::wstring& key, HFONT font) : CConfControlInf(key, font) {}

    bool ValidateValue(const std::wstring& value) const override { return value == L"1" || value == L"0"; }
    void ExchangeValue(int toControl) override;
    bool IsModified() const override;
    HWND Control() const { return m_box; }

protected:
    void TakeChild(const std::wstring& name, IXMLDOMNode* child, const std::wstring& text) override;
    bool FinishDescription() override;
    bool CreateControl(int top, int lineHeight, int width) override;

private:
    // Asks the control itself, so a click shows here at once while Value keeps the old state until
    // ExchangeValue(0).
    bool Checked() const { return ::SendMessageW(m_box, BM_GETCHECK, 0, 0) == BST_CHECKED; }

    bool m_hasDefault = false;
    HWND m_box = nullptr;
};
