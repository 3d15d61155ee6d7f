/*
 * Draws dialogs, buttons and list lines in one fixed set of colours and provides message boxes a
 * test can answer through the environment. There are two ways to a box: PrepareMessageBox fits an
 * existing dialog window to the box type and posts the scripted button press to it, while
 * PalvoMessageBox returns the scripted id at once or shows the system's box. Both log caption,
 * type and text first. The painting functions take their brushes from one cache, which keeps
 * ownership of them.
 */
#define PLV_BUILD
#include "contracts/plv/Plv.h"
#include "PlvStandin.h"

#include "standins/common/StandinLog.h"
#include "framework/LogLine.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

using standin::EnvValue;

void Log(const std::wstring& line)
{
    standin::AppendLogLine(plvstandin::kLogVariable, line);
}

// -1 until the first EnableLuna call reads the environment, then 0 for off or 1 for on.
int g_luna = -1;

// The library's colours.
constexpr COLORREF kDialogBackground = RGB(70, 78, 88);
constexpr COLORREF kButtonFace = RGB(232, 236, 239);
constexpr COLORREF kButtonPressed = RGB(196, 214, 226);
constexpr COLORREF kButtonDisabled = RGB(176, 182, 188);
constexpr COLORREF kFrame = RGB(40, 44, 50);
constexpr COLORREF kEdge = RGB(110, 118, 128);
constexpr COLORREF kText = RGB(20, 24, 28);
constexpr COLORREF kDisabledText = RGB(120, 126, 132);

HBRUSH SolidBrush(COLORREF colour)
{
    // One brush per colour for the process's life: the library hands brushes out, callers never free them.
    static struct {
        COLORREF colour;
        HBRUSH brush;
    } cache[16];
    for (auto& entry : cache) {
        // The brush is tested first because a free slot is all zeros, and colour 0 is also black.
        if (entry.brush && entry.colour == colour) {
            return entry.brush;
        }
        // Slots fill in order, so the first free one means the colour is not further on. If
        // creation fails the slot stays free and the next call tries again.
        if (!entry.brush) {
            entry.colour = colour;
            entry.brush = ::CreateSolidBrush(colour);
            return entry.brush;
        }
    }
    // Reached only with all 16 slots taken by other colours; this file uses seven. A stock brush
    // needs no freeing either.
    return static_cast<HBRUSH>(::GetStockObject(GRAY_BRUSH));
}

// Keeps the buttons of the type, centred on the bottom row; returns the default one.
HWND LayOutButtons(HWND box, UINT type)
{
    // The ids the box may start with; those the type doesn't need are destroyed below.
    static const int kAll[] = {IDOK, IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO};
    std::vector<int> keep;
    // The mask strips icon and default-button bits: 0x124 (yes/no, question icon, second button
    // default) gives 4, MB_YESNO.
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
        keep = {IDOK, IDCANCEL};
        break;
    case MB_ABORTRETRYIGNORE:
        keep = {IDABORT, IDRETRY, IDIGNORE};
        break;
    case MB_YESNOCANCEL:
        keep = {IDYES, IDNO, IDCANCEL};
        break;
    case MB_YESNO:
        keep = {IDYES, IDNO};
        break;
    case MB_RETRYCANCEL:
        keep = {IDRETRY, IDCANCEL};
        break;
    // MB_OK, and also any type not listed above.
    default:
        keep = {IDOK};
        break;
    }
    for (int id : kAll) {
        if (std::find(keep.begin(), keep.end(), id) == keep.end()) {
            ::DestroyWindow(::GetDlgItem(box, id));
        }
    }
    // The fields hold sizes, not a rectangle. MapDialogRect scales left and right by the
    // horizontal unit and top and bottom by the vertical one, so widths and heights must keep
    // these places.
    RECT unit = {50, 52, 6, 14}; // button width, row, gap, height in dialog units
    ::MapDialogRect(box, &unit);
    RECT client = {};
    ::GetClientRect(box, &client);
    const int count = int(keep.size());
    // With three 100-pixel buttons and 12-pixel gaps in a 400-pixel client area, the row is 324
    // wide and starts at 38.
    int x = (client.right - (count * unit.left + (count - 1) * unit.right)) / 2;
    for (int id : keep) {
        ::MoveWindow(::GetDlgItem(box, id), x, unit.top, unit.left, unit.bottom, FALSE);
        x += unit.left + unit.right;
    }
    // MB_DEFBUTTON2 is 0x100, so index 1. An index past the last button falls back to the first.
    const size_t index = size_t((type & MB_DEFMASK) >> 8);
    const int defaultId = keep[index < keep.size() ? index : 0];
    HWND button = ::GetDlgItem(box, defaultId);
    ::SendMessageW(box, DM_SETDEFID, WPARAM(defaultId), 0);
    ::SendMessageW(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    return button;
}

} // namespace

namespace PalvoAPI {
bool EnableLuna(bool on)
{
    if (g_luna < 0) {
        // Only an exact "0" starts with the look off; an unset variable means on.
        g_luna = EnvValue(plvstandin::kLunaVariable) == L"0" ? 0 : 1;
    }
    bool previous = g_luna == 1;
    g_luna = on ? 1 : 0;
    Log(std::wstring(L"EnableLuna\t") + (on ? L"1" : L"0") + L"\t" + (previous ? L"1" : L"0"));
    return previous;
}
// Finds the module by an address inside it, so no file name is needed. The reference count is
// unchanged, so callers must not free the handle.
HINSTANCE ResourceModule()
{
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ResourceModule), &self);
    return self;
}

HWND PrepareMessageBox(HWND box, const wchar_t* text, const wchar_t* caption, UINT type)
{
    constexpr int kTextItem = 1000;
    ::SetWindowTextW(box, caption ? caption : L"");
    ::SetDlgItemTextW(box, kTextItem, text ? text : L"");
    HWND defaultButton = LayOutButtons(box, type);
    wchar_t typeText[16];
    swprintf(typeText, 16, L"0x%X", type);
    Log(L"MessageBoxDialog\t" + fw::EscapeLogField(caption ? caption : L"") + L"\t" + typeText + L"\t" +
        fw::EscapeLogField(text ? text : L""));
    // The scripted answer: the button pressed once the box runs.
    std::wstring answer = EnvValue(plvstandin::kAnswerVariable);
    if (!answer.empty()) {
        // Posted, not sent, so the press is handled only when the box's message loop runs, after
        // this set-up has returned. "6" presses IDYES.
        const int id = _wtoi(answer.c_str());
        ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), LPARAM(::GetDlgItem(box, id)));
    }
    return defaultButton;
}

// Text background and returned brush share one colour, so no patches show behind a control's text.
// The cache owns the brush; callers must not delete it.
HBRUSH ControlColours(HDC dc, HWND, UINT)
{
    ::SetBkColor(dc, kDialogBackground);
    return SolidBrush(kDialogBackground);
}

void PaintDialogBackground(HWND dialog, HDC dc)
{
    RECT client = {};
    ::GetClientRect(dialog, &client);
    ::FillRect(dc, &client, SolidBrush(kDialogBackground));
}

void DrawButton(const DRAWITEMSTRUCT& item)
{
    const bool disabled = (item.itemState & ODS_DISABLED) != 0;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    RECT r = item.rcItem;
    ::FillRect(item.hDC, &r, SolidBrush(kFrame));
    ::InflateRect(&r, -1, -1);
    ::FillRect(item.hDC, &r, SolidBrush(disabled ? kButtonDisabled : pressed ? kButtonPressed : kButtonFace));
    wchar_t text[128] = {};
    ::GetWindowTextW(item.hwndItem, text, 128);
    ::SetBkMode(item.hDC, TRANSPARENT);
    ::SetTextColor(item.hDC, disabled ? kDisabledText : kText);
    ::DrawTextW(item.hDC, text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (item.itemState & ODS_FOCUS) {
        ::InflateRect(&r, -3, -3);
        ::DrawFocusRect(item.hDC, &r);
    }
}

void DrawListLine(const DRAWITEMSTRUCT& item)
{
    // The system sends item -1 for an empty list box, which has no line to draw.
    if (item.itemID == UINT(-1)) {
        return;
    }
    const bool selected = (item.itemState & ODS_SELECTED) != 0;
    RECT r = item.rcItem;
    ::FillRect(item.hDC, &r, SolidBrush(selected ? kButtonPressed : RGB(255, 255, 255)));
    const int length = int(::SendMessageW(item.hwndItem, LB_GETTEXTLEN, item.itemID, 0));
    // The length is 0 for an empty line and LB_ERR, negative, on failure; both leave just the
    // background and focus mark.
    if (length > 0) {
        // One more than the length, since LB_GETTEXT also writes a terminator; the resize below
        // drops it.
        std::wstring text(size_t(length) + 1, L'\0');
        const int got = int(::SendMessageW(item.hwndItem, LB_GETTEXT, item.itemID, LPARAM(&text[0])));
        text.resize(got > 0 ? size_t(got) : 0);
        RECT textRect = {r.left + 4, r.top, r.right - 2, r.bottom};
        ::SetBkMode(item.hDC, TRANSPARENT);
        ::SetTextColor(item.hDC, (item.itemState & ODS_DISABLED) ? kDisabledText : kText);
        ::DrawTextW(item.hDC, text.c_str(), int(text.size()), &textRect,
                    DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
    }
    if (item.itemState & ODS_FOCUS) {
        ::DrawFocusRect(item.hDC, &r);
    }
}

HBRUSH EdgeBrush()
{
    return SolidBrush(kEdge);
}
} // namespace PalvoAPI

int PalvoMessageBox(const wchar_t* text, const wchar_t* caption, UINT type, HWND owner)
{
    wchar_t typeText[16];
    swprintf(typeText, 16, L"0x%X", type);
    Log(L"PalvoMessageBox\t" + fw::EscapeLogField(caption ? caption : L"") + L"\t" + typeText + L"\t" +
        fw::EscapeLogField(text ? text : L""));
    std::wstring answer = EnvValue(plvstandin::kAnswerVariable);
    if (!answer.empty()) {
        // Returned as given, without checking that the type has such a button.
        return _wtoi(answer.c_str());
    }
    return ::MessageBoxW(owner, text, caption, type);
}
