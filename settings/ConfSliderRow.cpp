/*
 * Maps a range of integers to a trackbar that counts steps from 0. TakeChild gathers limits, step
 * and default in whatever order they come; FinishDescription then checks them together, which must
 * happen before CreateControl divides by Delta. Position p stands for p * Delta + Min: with Min
 * -10, Max 10 and Delta 5 the positions are 0 to 4, and the value 5 sits at position 3. The number
 * beside the slider is computed from the position at each drawing.
 */
#include "ConfSliderRow.h"

#include "GdiScope.h"

#include <commctrl.h>

#include <climits>
#include <cstdint>

void CConfSliderRow::TakeChild(const std::wstring& name, IXMLDOMNode*, const std::wstring& text)
{
    // A limit or step that does not read leaves its flag unset, so a later element of the same
    // name can still supply it.
    int number = 0;
    if (name == L"default" && !m_hasDefault) {
        m_hasDefault = true;
        Value = text;
    } else if (name == L"min" && !m_hasMin && ReadDecimal(text, number)) {
        m_hasMin = true;
        Min = number;
    } else if (name == L"max" && !m_hasMax && ReadDecimal(text, number)) {
        m_hasMax = true;
        Max = number;
    } else if (name == L"delta" && !m_hasDelta && ReadDecimal(text, number)) {
        m_hasDelta = true;
        Delta = number;
    }
}

int CConfSliderRow::UsableDelta(int min, int max, int delta)
{
    // Taken in 64 bits, since the difference of two ints can overflow an int. A range of 0 to 10
    // with a step of 3 leaves a remainder of 1, so the step becomes 1.
    const std::int64_t span = std::int64_t(max) - min;
    if (delta <= 0 || delta > span || span % delta != 0) {
        return 1;
    }
    return delta;
}

bool CConfSliderRow::IsStep(const std::wstring& value, int min, int max, int delta)
{
    int number = 0;
    // From 1 to 10 in steps of 3, 7 passes because it lies 6 above the start, and 8 fails.
    return ReadDecimal(value, number) && number >= min && number <= max && delta > 0 &&
           (std::int64_t(number) - min) % delta == 0;
}

bool CConfSliderRow::FinishDescription()
{
    // The slider's positions are counted in an int: a span beyond that gives no row.
    if (!m_hasLabel || !m_hasMin || !m_hasMax || Min >= Max || std::int64_t(Max) - Min > INT_MAX) {
        return false;
    }
    Delta = UsableDelta(Min, Max, Delta);
    int number = 0;
    // Without a readable default in the range, the row starts at Min.
    if (!ReadDecimal(Value, number) || number < Min || number > Max) {
        Value = std::to_wstring(Min);
    }
    return true;
}

bool CConfSliderRow::ValidateValue(const std::wstring& value) const
{
    return IsStep(value, Min, Max, Delta);
}

int CConfSliderRow::LineHeight() const
{
    const int line = CConfControlInf::LineHeight();
    return line < 20 ? 20 : line;
}

bool CConfSliderRow::CreateControl(int top, int lineHeight, int width)
{
    const std::wstring widest = std::to_wstring(Max);
    SIZE size = {};
    {
        CWindowDc dc(m_hWnd);
        CSelectScope font(dc.get(), m_font);
        ::GetTextExtentPoint32W(dc.get(), widest.c_str(), int(widest.size()), &size);
    }
    // With a number 21 pixels wide the column ends at 178 and the slider starts at 185.
    m_valueColumn = RECT{157, top, 157 + size.cx, top + lineHeight};
    const int left = m_valueColumn.right + 7;
    m_slider = MakeChild(TRACKBAR_CLASSW, L"", TBS_HORZ | TBS_NOTICKS | TBS_BOTH | WS_TABSTOP, left, top,
                         width - 5 - left, lineHeight);
    if (!m_slider) {
        return false;
    }
    ::SendMessageW(m_slider, TBM_SETRANGEMIN, FALSE, 0);
    ::SendMessageW(m_slider, TBM_SETRANGEMAX, TRUE, LPARAM((std::int64_t(Max) - Min) / Delta));
    // Comes after the range is set, because a trackbar clips a new position to its present range.
    ExchangeValue(1);
    return true;
}

std::wstring CConfSliderRow::PositionText() const
{
    const auto position = std::int64_t(::SendMessageW(m_slider, TBM_GETPOS, 0, 0));
    return std::to_wstring(position * Delta + Min);
}

void CConfSliderRow::ExchangeValue(int toControl)
{
    if (!toControl) {
        Value = PositionText();
        return;
    }
    int number = 0;
    if (ReadDecimal(Value, number)) {
        ::SendMessageW(m_slider, TBM_SETPOS, TRUE, LPARAM((std::int64_t(number) - Min) / Delta));
        Repaint();
    }
}

void CConfSliderRow::DrawBackground(HDC dc, const RECT& rect)
{
    CConfControlInf::DrawBackground(dc, rect);
    DrawLabel(dc, DT_NOPREFIX);
    const std::wstring value = PositionText();
    RECT column = m_valueColumn;
    HGDIOBJ old = ::SelectObject(dc, m_font);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::DrawTextW(dc, value.c_str(), int(value.size()), &column, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    ::SelectObject(dc, old);
}

BOOL CConfSliderRow::OnRowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // Nothing is stored here: the repaint makes DrawBackground show the number of the new
    // position.
    if (msg == WM_HSCROLL && HWND(lParam) == m_slider) {
        Repaint();
        *result = 0;
        return TRUE;
    }
    return FALSE;
}
