#pragma once
// An add-on row with a horizontal slider over Min..Max in steps of Delta; its value is the decimal number.
#include "ConfControlInf.h"

class CConfSliderRow : public CConfControlInf {
public:
    CConfSliderRow(const std::wstring& key, HFONT font) : CConfControlInf(key, font) {}

    bool ValidateValue(const std::wstring& value) const override;
    void ExchangeValue(int toControl) override;
    bool IsModified() const override { return PositionText() != Value; }
    void DrawBackground(HDC dc, const RECT& rect) override;
    HWND Control() const { return m_slider; }

    int Min = 0;
    int Max = 0;
    int Delta = 1;

    // Delta as used: 1 when it is not positive, does not divide max - min or exceeds it.
    static int UsableDelta(int min, int max, int delta);
    // A value within min..max, a step of delta away from min.
    static bool IsStep(const std::wstring& value, int min, int max, int delta);

protected:
    void TakeChild(const std::wstring& name, IXMLDOMNode* child, const std::wstring& text) override;
    bool FinishDescription() override;
    bool CreateControl(int top, int lineHeight, int width) override;
    int LineHeight() const override;
    BOOL OnRowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    // The decimal text of position x Delta + Min.
    std::wstring PositionText() const;

    bool m_hasMin = false;
    bool m_hasMax = false;
    bool m_hasDelta = false;
    bool m_hasDefault = false;
    HWND m_slider = nullptr;
    RECT m_valueColumn = {};
};
