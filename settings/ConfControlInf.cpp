/*
 * Carries an add-on's setting from its XML description to a row window and back to XML. Make picks
 * the row class, DescribeFromXml gathers label and options, and CreateRow builds the window with
 * the control of the derived class. Only then can LoadValue and SaveValue run, because they go
 * through ExchangeValue, which works on that control. Value is the text shared by all these steps.
 */
#include "ConfControlInf.h"

#include "GdiScope.h"
#include "BufferedPaint.h"
#include "ConfCheckBoxRow.h"
#include "ConfComboBoxRow.h"
#include "ConfEditBoxRow.h"
#include "ConfFileSelectorRow.h"
#include "ConfSliderRow.h"
#include "ConfWindowInf.h"
#include "base/XmlDoc.h"
#include "framework/Result.h"
#include "modules/photo/PhotoXml.h"

#include <shlwapi.h>

#include <cstdlib>
#include <algorithm>

CConfControlInf::CConfControlInf(std::wstring key, HFONT font) : Key(std::move(key)), m_font(font) {}

CConfControlInf::~CConfControlInf() = default;

// The kinds are matched exactly, case included; an unknown one gives null, which the caller must
// expect.
std::unique_ptr<CConfControlInf> CConfControlInf::Make(const std::wstring& kind, const std::wstring& key, HFONT font)
{
    if (kind == L"checkbox") {
        return std::make_unique<CConfCheckBoxRow>(key, font);
    }
    if (kind == L"editbox") {
        return std::make_unique<CConfEditBoxRow>(key, font);
    }
    if (kind == L"combobox") {
        return std::make_unique<CConfComboBoxRow>(key, font);
    }
    if (kind == L"slider") {
        return std::make_unique<CConfSliderRow>(key, font);
    }
    if (kind == L"fileselector") {
        return std::make_unique<CConfFileSelectorRow>(key, font);
    }
    return nullptr;
}

int CConfControlInf::FontHeight(HFONT font)
{
    LOGFONTW info = {};
    if (!font || !::GetObjectW(font, sizeof(info), &info)) {
        return 12;
    }
    // lfHeight is negative when the font was asked for by character height, so -12 counts as 12.
    return std::abs(int(info.lfHeight));
}

std::wstring CConfControlInf::ColumnLabel(const std::wstring& label)
{
    // At most 12 characters are kept, then a colon is added unless the cut text ends in one, plain
    // or full-width: "Refresh interval" becomes "Refresh inte:". An empty label gets no colon.
    std::wstring text = label.substr(0, 12);
    if (!text.empty() && text.back() != L':' && text.back() != L'\xFF1A') {
        text += L':';
    }
    return text;
}

bool CConfControlInf::ReadDecimal(const std::wstring& text, int& value)
{
    int read = 0;
    // Reads into a local first, so that a text that is no number leaves the caller's value as it
    // was.
    if (!::StrToIntExW(text.c_str(), STIF_DEFAULT, &read)) {
        return false;
    }
    value = read;
    return true;
}

bool CConfControlInf::DescribeFromXml(IXMLDOMNode* control)
{
    if (!control) {
        return false;
    }
    for (const auto& child : XmlElementChildren(control)) {
        const std::wstring name = GetXmlNodeName(child.Get());
        std::wstring text;
        (void)GetXmlNodeText(child.Get(), text);
        // The first label counts. Later ones are dropped here too, so TakeChild never sees a
        // label.
        if (name == L"label") {
            if (!m_hasLabel) {
                m_hasLabel = true;
                Label = text;
            }
            continue;
        }
        TakeChild(name, child.Get(), text);
    }
    return FinishDescription();
}

int CConfControlInf::LineHeight() const
{
    // The fraction is cut off: a font height of 12 gives 18, and 13 gives 19.
    return int(FontHeight(m_font) * 1.5);
}

bool CConfControlInf::CreateRow(fw::CWnd* parent, int x, int y, int width, const std::wstring& description, int* height)
{
    if (height) {
        *height = 0;
    }
    int descriptionHeight = 0;
    if (!description.empty()) {
        CWindowDc dc(parent ? parent->GetSafeHwnd() : nullptr);
        // The row's font must be selected before measuring, or the height would be that of the
        // DC's own font and the wrapped text would not fit its child window.
        CSelectScope font(dc.get(), m_font);
        RECT measure = {0, 0, width - 10, 0};
        descriptionHeight = ::DrawTextW(dc.get(), description.c_str(), int(description.size()), &measure,
                                        DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        if (descriptionHeight <= 0) {
            return false;
        }
    }
    const int line = LineHeight();
    const int extra = description.empty() ? 0 : 2;
    // The 10 is a margin of 5 above and below. With a line of 18, a row without description is 28
    // high; a description of 30 makes it 30 + 18 + 10 + 2 = 60.
    const int rowHeight = descriptionHeight + line + 10 + extra;
    const std::wstring cls = fw::RegisterWndClass(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW,
                                                  ::LoadCursorW(nullptr, IDC_ARROW), PageBackgroundBrush());
    if (cls.empty() || !CreateEx(0, cls.c_str(), L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, x, y, width, rowHeight,
                                 parent ? parent->GetSafeHwnd() : nullptr)) {
        return false;
    }
    if (!description.empty()) {
        m_description =
            MakeChild(L"STATIC", description.c_str(), SS_LEFT | SS_NOPREFIX, 5, 5, width - 10, descriptionHeight);
    }
    // For that description of 30 the control starts at 37 and ends at 55, which leaves the lower
    // margin of 5. DrawLabel uses the same band, so label and control stay level.
    const int top = descriptionHeight + 5 + extra;
    m_line = RECT{0, top, width, top + line};
    if (!CreateControl(top, line, width)) {
        // A row without its control is of no use, so the window goes again, and the description's
        // child window with it; the height stays 0.
        DestroyWindow();
        return false;
    }
    if (height) {
        *height = rowHeight;
    }
    return true;
}

HWND CConfControlInf::MakeChild(const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int width,
                                int height, UINT id) const
{
    HWND child = ::CreateWindowExW(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, m_hWnd,
                                   reinterpret_cast<HMENU>(UINT_PTR(id)), ::GetModuleHandleW(nullptr), nullptr);
    // A new control starts with the system font, so the row's font is sent to it; no redraw is
    // asked for.
    if (child) {
        ::SendMessageW(child, WM_SETFONT, WPARAM(m_font), FALSE);
    }
    return child;
}

void CConfControlInf::Repaint() const
{
    if (m_hWnd) {
        ::InvalidateRect(m_hWnd, nullptr, FALSE);
    }
}

// Takes the first valid value under an item with this row's key and shows it in the control. If a
// check box's item holds "7" and then "0", the "7" is passed over and "0" is used. Where nothing
// fits, the result is false and both Value and the control stay as they were.
bool CConfControlInf::LoadValue(IXMLDOMNode* root)
{
    fw::ComPtr<IXMLDOMNodeList> items;
    if (!root || FAILED(SelectXmlNodes(root, L"./item", items)) || !items) {
        return false;
    }
    long count = 0;
    items->get_length(&count);
    for (long i = 0; i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> item;
        if (FAILED(items->get_item(i, item.Put())) || !item) {
            continue;
        }
        fw::ComPtr<IXMLDOMElement> element = AsPhotoElement(item.Get());
        std::wstring name;
        // Items with the same name may occur more than once; if one has no valid value, the search
        // goes on with the next.
        if (!GetXmlAttribute(element.Get(), L"name", name) || name != Key) {
            continue;
        }
        fw::ComPtr<IXMLDOMNodeList> values;
        if (FAILED(SelectXmlNodes(item.Get(), L"./value", values)) || !values) {
            continue;
        }
        long valueCount = 0;
        values->get_length(&valueCount);
        for (long j = 0; j < valueCount; ++j) {
            fw::ComPtr<IXMLDOMNode> value;
            std::wstring text;
            if (SUCCEEDED(values->get_item(j, value.Put())) && value && SUCCEEDED(GetXmlNodeText(value.Get(), text)) &&
                ValidateValue(text)) {
                Value = text;
                ExchangeValue(1);
                return true;
            }
        }
    }
    return false;
}

HRESULT CConfControlInf::SaveValue(IXMLDOMNode* root)
{
    // The control is read first, because Value still holds the text from before the user's
    // changes.
    ExchangeValue(0);
    fw::ComPtr<IXMLDOMElement> item;
    fw::ComPtr<IXMLDOMElement> value;
    // The tab and the line break at the end only lay out the file, one item to a line.
    RETURN_IF_FAILED(AppendPhotoText(root, L"\t"));
    RETURN_IF_FAILED(AppendPhotoElement(root, L"item", item));
    RETURN_IF_FAILED(SetXmlAttribute(item.Get(), L"name", Key));
    RETURN_IF_FAILED(AppendPhotoElement(item.Get(), L"value", value));
    RETURN_IF_FAILED(SetXmlNodeText(value.Get(), Value));
    return AppendPhotoText(root, L"\r\n");
}

void CConfControlInf::DrawBackground(HDC dc, const RECT& rect)
{
    ::FillRect(dc, &rect, PageBackgroundBrush());
}

void CConfControlInf::DrawLabel(HDC dc, UINT extraFlags) const
{
    const std::wstring text = ColumnLabel(Label);
    RECT column = {kLabelLeft, m_line.top, kLabelRight, m_line.bottom};
    CSelectScope font(dc, m_font);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(0, 0, 0));
    ::DrawTextW(dc, text.c_str(), int(text.size()), &column,
                DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | extraFlags);
}

BOOL CConfControlInf::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    switch (msg) {
    // Reported as done without painting: WM_PAINT fills the whole row anyway, and a separate erase
    // would flicker.
    case WM_ERASEBKGND:
        *result = 1;
        return TRUE;
    case WM_PAINT:
        // Double-buffered: the row is drawn off-screen, then copied.
        PaintBuffered(m_hWnd, [this](HDC dc, const RECT& client) { DrawBackground(dc, client); });
        *result = 0;
        return TRUE;
    // Labels and buttons ask the row for their background; the page's brush and transparent text
    // make them blend into it.
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        ::SetBkMode(HDC(wParam), TRANSPARENT);
        *result = reinterpret_cast<LRESULT>(PageBackgroundBrush());
        return TRUE;
    default:
        return OnRowMessage(msg, wParam, lParam, result);
    }
}
