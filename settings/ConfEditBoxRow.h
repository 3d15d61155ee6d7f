/*
 * Declares a row that takes any string, so a change is found just by comparing the edit box's
 * present text with Value.
 */
#pragma once
// An add-on row with a single-line edit box: any text.
#include "ConfControlInf.h"

class CConfEditBoxRow : public CConfControlInf {
public:
    CConfEditBoxRow(const std::wstring& key, HFONT font) : CConfControlInf(key, font) {}

    bool ValidateValue(const std::wstring&) const override { return true; }
    void ExchangeValue(int toControl) override;
    // Reads the window on each call, so typing counts as a change until ExchangeValue(0) stores
    // the text or ExchangeValue(1) puts Value back.
    bool IsModified() const override { return Text() != Value; }
    void DrawBackground(HDC dc, const RECT& rect) override;
    HWND Control() const { return m_edit; }

protected:
    void TakeChild(const std::wstring& name, IXMLDOMNode* child, const std::wstring& text) override;
    bool CreateControl(int top, int lineHeight, int width) override;

private:
    std::wstring Text() const;

    bool m_hasDefault = false;
    HWND m_edit = nullptr;
};

// The text of a window.
std::wstring WindowText(HWND window);
