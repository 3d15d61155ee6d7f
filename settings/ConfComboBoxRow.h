#pragma once
// An add-on row with a drop-down list: the text of the selected option.
#include "ConfControlInf.h"

#include <vector>

class CConfComboBoxRow : public CConfControlInf {
public:
    CConfComboBoxRow(const std::wstring& key, HFONT font) : CConfControlInf(key, font) {}

    bool ValidateValue(const std::wstring& value) const override;
    void ExchangeValue(int toControl) override;
    bool IsModified() const override { return SelectedText() != Value; }
    void DrawBackground(HDC dc, const RECT& rect) override;
    HWND Control() const { return m_combo; }

protected:
    void TakeChild(const std::wstring& name, IXMLDOMNode* child, const std::wstring& text) override;
    bool FinishDescription() override { return m_hasLabel && !m_options.empty(); }
    bool CreateControl(int top, int lineHeight, int width) override;

private:
    std::wstring OptionText(int index) const;
    std::wstring SelectedText() const;

    bool m_hasDefault = false;
    // Handed to the list at creation, then dropped.
    std::vector<std::wstring> m_options;
    HWND m_combo = nullptr;
};
