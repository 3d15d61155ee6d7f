#include "FlashControl.h"

#include "CallLog.h"
#include "FlashStandinIds.h"
#include "MovieArgs.h"

#include "base/FileUtil.h"
#include "base/TextCompare.h"
#include "base/XmlDoc.h"
#include "standins/common/StandinLog.h"
#include "framework/Result.h"
#include "framework/TickCount.h"

#include <olectl.h>

#include <algorithm>

namespace flash {
namespace {

constexpr wchar_t kWindowClass[] = L"DaytideFlashStandin";
constexpr UINT_PTR kScriptTimer = 1;
constexpr UINT_PTR kBoardTimer = 2;
constexpr UINT kBoardTickMs = 1000;
constexpr UINT_PTR kReactionTimer = 3;
// How often an "until" step looks for its label.
constexpr unsigned long kUntilPollMs = 50;
constexpr size_t kShownLines = 20;
constexpr DWORD kMaxMovieBytes = 16 * 1024 * 1024;
// A window's default size, 320 x 240 pixels at 96 dpi, in HIMETRIC.
constexpr LONG kDefaultWidthHimetric = 8467;
constexpr LONG kDefaultHeightHimetric = 6350;

LONG g_liveControls = 0;

// Wine's null graphics driver (headless runs and tests) shows no window: painting there only costs time.
bool NullGraphicsDriver()
{
    wchar_t value[32] = {};
    DWORD size = sizeof(value) - sizeof(wchar_t);
    return ::RegGetValueW(HKEY_CURRENT_USER, L"Software\\Wine\\Drivers", L"Graphics", RRF_RT_REG_SZ, nullptr, value,
                          &size) == ERROR_SUCCESS &&
           EqualsNoCase(value, L"null");
}

bool EnsureWindowClass(WNDPROC proc)
{
    HINSTANCE module = fw::ComModuleHandle();
    WNDCLASSEXW wc = {sizeof(wc)};
    if (::GetClassInfoExW(module, kWindowClass, &wc)) {
        return true;
    }
    wc = {sizeof(wc)};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = proc;
    wc.hInstance = module;
    wc.hCursor = ::LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    wc.lpszClassName = kWindowClass;
    return ::RegisterClassExW(&wc) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

} // namespace

const fw::QiEntry FlashControl::kQiTable[] = {
    FW_QI_ENTRY(FlashControl, IDispatch, IID_IDispatch),
    FW_QI_ENTRY(FlashControl, IOleObject, IID_IOleObject),
    FW_QI_ENTRY(FlashControl, IOleInPlaceObject, IID_IOleInPlaceObject),
    FW_QI_ENTRY(FlashControl, IOleWindow, IID_IOleWindow),
    FW_QI_ENTRY(FlashControl, IOleControl, IID_IOleControl),
    FW_QI_ENTRY(FlashControl, IPersistStreamInit, IID_IPersistStreamInit),
    FW_QI_ENTRY(FlashControl, IPersist, IID_IPersist),
    FW_QI_ENTRY(FlashControl, IViewObject2, IID_IViewObject2),
    FW_QI_ENTRY(FlashControl, IViewObject, IID_IViewObject),
    FW_QI_ENTRY(FlashControl, IConnectionPointContainer, IID_IConnectionPointContainer),
    FW_QI_ENTRY(FlashControl, IProvideClassInfo2, IID_IProvideClassInfo2),
    FW_QI_ENTRY(FlashControl, IProvideClassInfo, IID_IProvideClassInfo),
    FW_QI_END,
};

FlashControl::FlashControl()
    : m_extent{kDefaultWidthHimetric, kDefaultHeightHimetric}, m_events(*this), m_noDisplay(NullGraphicsDriver())
{
    ::InterlockedIncrement(&g_liveControls);
}

FlashControl::~FlashControl()
{
    DestroyOwnWindow(&m_window);
    DestroyOwnWindow(&m_timerWindow);
    if (m_inPlaceSite) {
        m_inPlaceSite->OnInPlaceDeactivate();
    }
    // The class goes with the last control, so that an unloaded copy of this DLL leaves no procedure behind.
    if (::InterlockedDecrement(&g_liveControls) == 0) {
        ::UnregisterClassW(kWindowClass, fw::ComModuleHandle());
    }
}

LRESULT CALLBACK FlashControl::WindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTW*>(lParam);
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<FlashControl*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) {
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    try {
        return self->OnMessage(hwnd, msg, wParam, lParam);
    } catch (...) {
        return ::DefWindowProcW(hwnd, msg, wParam, lParam);
    }
}

LRESULT FlashControl::OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    switch (msg) {
    case WM_TIMER:
        if (hwnd == m_timerWindow && wParam == kScriptTimer) {
            OnScriptTimer(); // may release the last reference: touch nothing afterwards
            return 0;
        }
        if (hwnd == m_timerWindow && wParam == kBoardTimer) {
            // The clock band when what it shows has moved on, the player's position while music plays; channels
            // and pictures change in turn. Nothing else moves by itself.
            const ULONGLONG now = fw::TickCount64();
            const unsigned parts = m_board.Advance(now) | MovedParts(now);
            if (parts != 0) {
                OnBoardChanged(parts);
            }
            return 0;
        }
        if (hwnd == m_timerWindow && wParam == kReactionTimer) {
            OnReactionTimer(); // may release the last reference: touch nothing afterwards
            return 0;
        }
        break;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = ::BeginPaint(hwnd, &ps);
        RECT client;
        ::GetClientRect(hwnd, &client);
        Paint(dc, client);
        ::EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINTCLIENT: {
        RECT client;
        ::GetClientRect(hwnd, &client);
        Paint(reinterpret_cast<HDC>(wParam), client);
        return 0;
    }
    case WM_ERASEBKGND:
        return 1;
    case WM_GETDLGCODE:
        // As the player's window: arrows, tabs and characters are the movie's; Esc and Enter stay the
        // dialog's, so that Esc ends the board also once a click has given this window the focus.
        return DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTTAB;
    case WM_KEYDOWN:
    case WM_KEYUP:
        Log({L"Key", msg == WM_KEYDOWN ? L"down" : L"up", std::to_wstring(static_cast<unsigned>(wParam))});
        return 0;
    case WM_LBUTTONDOWN:
        ::SetFocus(hwnd);
        return 0;
    case WM_NCDESTROY:
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        if (hwnd == m_window) {
            m_window = nullptr; // destroyed with its parent
        } else if (hwnd == m_timerWindow) {
            m_timerWindow = nullptr;
        }
        break;
    default:
        break;
    }
    return ::DefWindowProcW(hwnd, msg, wParam, lParam);
}

HWND FlashControl::CreateOwnWindow(HWND parent, const RECT& pos)
{
    HINSTANCE module = fw::ComModuleHandle();
    if (!EnsureWindowClass(WindowProc)) {
        return nullptr;
    }
    if (parent == HWND_MESSAGE) {
        return ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, this);
    }
    return ::CreateWindowExW(0, kWindowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, pos.left, pos.top,
                             pos.right - pos.left, pos.bottom - pos.top, parent, nullptr, module, this);
}

void FlashControl::DestroyOwnWindow(HWND* window)
{
    HWND hwnd = *window;
    *window = nullptr;
    if (hwnd && ::IsWindow(hwnd)) {
        ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
        ::DestroyWindow(hwnd);
    }
}

void FlashControl::Paint(HDC dc, const RECT& area) const
{
    if (m_drawBoard && m_painter) {
        auto* self = const_cast<FlashControl*>(this); // the painter keeps its decoded pictures
        ULONGLONG now = fw::TickCount64();
        if (self->m_painter->Paint(dc, area, m_board, now, m_paintGeneration, m_changedParts)) {
            self->m_changedParts = 0;
            self->WriteBoardRecord(now);
            return;
        }
    }
    PaintCallLog(dc, area);
}

void FlashControl::PaintCallLog(HDC dc, const RECT& area) const
{
    fw::UniqueGdi<HBRUSH> background(::CreateSolidBrush(RGB(0, 0, 0)));
    ::FillRect(dc, &area, background ? background.get() : static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    HGDIOBJ oldFont = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(0xE0, 0xE0, 0xE0));
    TEXTMETRICW metrics = {};
    ::GetTextMetricsW(dc, &metrics);
    int lineHeight = std::max<int>(metrics.tmHeight + metrics.tmExternalLeading, 1);
    int y = area.top + 2;
    for (const ShownLine& line : m_shownLines) {
        if (y >= area.bottom) {
            break;
        }
        std::wstring text = line.count > 1 ? line.text + L"  (x" + std::to_wstring(line.count) + L")" : line.text;
        RECT box = {area.left + 4, y, area.right - 4, y + lineHeight};
        ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &box,
                    DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_LEFT | DT_TOP);
        y += lineHeight;
    }
    ::SelectObject(dc, oldFont);
}

// FLASH_STANDIN_BOARD names a file that holds what the board shows, one part a line, rewritten when it
// changes: a test reads it beside the screenshot.
void FlashControl::WriteBoardRecord(ULONGLONG now)
{
    std::vector<std::wstring> record = m_board.Summary(now);
    if (record == m_boardRecord) {
        return;
    }
    m_boardRecord = record;
    std::wstring path = EnvironmentValue(L"FLASH_STANDIN_BOARD");
    if (path.empty()) {
        return;
    }
    std::wstring text;
    for (const std::wstring& line : record) {
        text += line + L"\n";
    }
    std::string bytes = standin::Utf8(text);
    // Replaced whole, never truncated in place: a reader never finds it empty.
    ReplaceFileSafely(path, L"brd", [&](const std::wstring& temp) {
        fw::UniqueHandle file(
            ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        return file && (bytes.empty() ||
                        (::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                         written == bytes.size()));
    });
}

unsigned FlashControl::MovedParts(ULONGLONG now)
{
    unsigned parts = 0;
    const auto moved = [&](std::wstring key, std::wstring& shown, unsigned part) {
        if (key != shown) {
            shown = std::move(key);
            parts |= part;
        }
    };
    moved(BoardPainter::ClockKey(m_board, now), m_shownClock, kPartClock);
    moved(BoardPainter::MusicKey(m_board), m_shownMusic, kPartMusic);
    moved(BoardPainter::PositionKey(m_board, now), m_shownPosition, kPartPosition);
    return parts;
}

void FlashControl::OnBoardChanged(unsigned parts)
{
    ++m_paintGeneration;
    m_changedParts |= parts;
    if (m_noDisplay) {
        return; // painted when asked (a print of the window), never on a timer
    }
    // A hidden or minimised board is not drawn: what changed meanwhile is drawn when it shows again.
    if (m_window && ::IsWindowVisible(m_window) && !::IsIconic(::GetAncestor(m_window, GA_ROOT))) {
        RECT client = {};
        ::GetClientRect(m_window, &client);
        if ((parts & ~BoardPainter::Parts()) != 0) {
            ::InvalidateRect(m_window, nullptr, FALSE);
        } else {
            for (unsigned part = 1; part != 0 && part <= parts; part <<= 1) {
                if ((parts & part) != 0) {
                    RECT box = BoardPainter::PartRect(part, client.right, client.bottom);
                    ::InvalidateRect(m_window, &box, FALSE);
                }
            }
        }
    }
    if (m_viewSink) {
        m_viewSink->OnViewChange(DVASPECT_CONTENT, -1);
    }
}

void FlashControl::Log(const std::vector<std::wstring>& fields)
{
    std::wstring line = AppendCallLog(fields);
    // The log's escapes and field tabs read as spaces on the screen.
    std::wstring shown;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == L'\\' && i + 1 < line.size() &&
            (line[i + 1] == L'r' || line[i + 1] == L'n' || line[i + 1] == L't')) {
            ++i;
            if (shown.empty() || shown.back() != L' ') {
                shown += L' ';
            }
        } else {
            shown += line[i] == L'\t' ? L' ' : line[i];
        }
    }
    if (!m_shownLines.empty() && m_shownLines.back().text == shown) {
        ++m_shownLines.back().count;
    } else {
        m_shownLines.push_back({std::move(shown), 1});
    }
    while (m_shownLines.size() > kShownLines) {
        m_shownLines.pop_front();
    }
    if (!m_drawBoard) {
        OnBoardChanged();
    }
}

void FlashControl::LoadMovie(const std::wstring& path)
{
    StopScript();
    m_movie = path;
    DWORD attributes = path.empty() ? INVALID_FILE_ATTRIBUTES : ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        Log({L"Movie", path, L"missing"});
        return;
    }
    Log({L"Movie", path});
    std::string bytes;
    if (!ReadSmallFile(path, kMaxMovieBytes, &bytes)) {
        return;
    }
    std::wstring script = standin::Wide(bytes);
    m_steps = ParseMovieScript(script);
    m_handlers = ParseMovieHandlers(script);
    size_t slash = path.find_last_of(L"\\/");
    m_movieFolder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
    m_nextStep = 0;
    m_calledLabels.clear();
    m_untilSince = 0;
    // FLASH_STANDIN_VIEW=log keeps the call log on the screen, for those who debug.
    m_drawBoard = MovieShowsBoard(script) && EnvironmentValue(L"FLASH_STANDIN_VIEW") != L"log";
    if (m_drawBoard) {
        m_board = BoardState();
        m_board.SetMovieFolder(m_movieFolder);
        m_shownClock.clear();
        m_shownMusic.clear();
        m_shownPosition.clear();
        OnBoardChanged(); // a new board: nothing of the last drawing holds
        if (!m_painter) {
            m_painter = std::make_unique<BoardPainter>();
        }
        if (!m_timerWindow) {
            m_timerWindow = CreateOwnWindow(HWND_MESSAGE, RECT{});
        }
        if (m_timerWindow) {
            ::SetTimer(m_timerWindow, kBoardTimer, kBoardTickMs, nullptr);
        }
    }
    if (!m_steps.empty()) {
        ScheduleStep(0);
    }
}

void FlashControl::StopScript()
{
    ++m_generation;
    m_steps.clear();
    m_handlers.clear();
    m_reactions.clear();
    m_nextStep = 0;
    if (m_timerWindow) {
        ::KillTimer(m_timerWindow, kScriptTimer);
        ::KillTimer(m_timerWindow, kReactionTimer);
    }
    m_reactionPending = false;
}

void FlashControl::OnLabelCalled(const std::wstring& label)
{
    std::wstring value = m_lastValue;
    m_lastVariable.clear();
    m_lastValue.clear();
    bool queued = false;
    // Read once for all the handlers that look at it; a value repeated (the player's status every second)
    // leaves each condition as it was, and a condition fires only when it begins to hold.
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMElement> root;
    bool read = false;
    for (MovieHandler& handler : m_handlers) {
        if (handler.label != label) {
            continue;
        }
        if (!handler.attribute.empty()) {
            if (handler.seen && value == handler.lastValue) {
                continue;
            }
            if (!read) {
                read = true;
                if (FAILED(doc.Create(kXmlFromOutside)) || FAILED(doc.LoadXml(value)) ||
                    FAILED(doc.Get()->get_documentElement(root.Put()))) {
                    root.Reset();
                }
            }
            std::wstring actual;
            const bool holds =
                root && GetXmlAttribute(root.Get(), handler.attribute, actual) && actual == handler.value;
            const bool held = handler.held;
            handler.held = holds;
            handler.seen = true;
            handler.lastValue = value;
            if (!holds || held) {
                continue;
            }
        }
        m_reactions.insert(m_reactions.end(), handler.steps.begin(), handler.steps.end());
        queued = true;
    }
    if (queued && !m_reactionPending) {
        if (!m_timerWindow) {
            m_timerWindow = CreateOwnWindow(HWND_MESSAGE, RECT{});
        }
        // Fired from the timer, never inside the program's call: the real player answers between messages.
        m_reactionPending = m_timerWindow && ::SetTimer(m_timerWindow, kReactionTimer, USER_TIMER_MINIMUM, nullptr);
    }
}

void FlashControl::OnReactionTimer()
{
    ::KillTimer(m_timerWindow, kReactionTimer);
    m_reactionPending = false;
    fw::ComPtr<IDispatch> keepAlive(static_cast<IDispatch*>(this));
    if (m_reactions.empty()) {
        return;
    }
    MovieStep step = std::move(m_reactions.front());
    m_reactions.pop_front();
    UINT delay = USER_TIMER_MINIMUM;
    if (step.kind == MovieStep::Kind::Wait) {
        delay = static_cast<UINT>(
            std::min<unsigned long>(std::max<unsigned long>(step.waitMs, USER_TIMER_MINIMUM), USER_TIMER_MAXIMUM));
    } else {
        unsigned generation = m_generation;
        FireFsCommand(step.command, step.args);
        if (generation != m_generation) {
            return; // a new movie or a close
        }
    }
    if (!m_reactions.empty() && m_timerWindow) {
        m_reactionPending = ::SetTimer(m_timerWindow, kReactionTimer, delay, nullptr) != 0;
    }
}

void FlashControl::ScheduleStep(unsigned long ms)
{
    if (!m_timerWindow) {
        // Its own window, so that a movie plays also when the control is not in-place active.
        m_timerWindow = CreateOwnWindow(HWND_MESSAGE, RECT{});
        if (!m_timerWindow) {
            fw::LogFailure(__FILE__, __LINE__, fw::HresultFromLastError());
            return;
        }
    }
    UINT delay =
        static_cast<UINT>(std::min<unsigned long>(std::max<unsigned long>(ms, USER_TIMER_MINIMUM), USER_TIMER_MAXIMUM));
    ::SetTimer(m_timerWindow, kScriptTimer, delay, nullptr);
}

void FlashControl::OnScriptTimer()
{
    ::KillTimer(m_timerWindow, kScriptTimer);
    // An event handler may drop the host's last reference; the control lives until this tick ends.
    fw::ComPtr<IDispatch> keepAlive(static_cast<IDispatch*>(this));
    if (m_nextStep >= m_steps.size()) {
        return;
    }
    if (m_steps[m_nextStep].kind == MovieStep::Kind::Until) {
        const ULONGLONG now = fw::TickCount64();
        if (m_untilSince == 0) {
            m_untilSince = now;
        }
        const bool called = m_calledLabels.count(m_steps[m_nextStep].command) != 0;
        if (!called && now - m_untilSince < kUntilBoundMs) {
            ScheduleStep(kUntilPollMs);
            return;
        }
        if (!called) {
            Log({L"Until", m_steps[m_nextStep].command, L"timed out"});
        }
        m_untilSince = 0;
        ++m_nextStep;
        ScheduleStep(0);
        return;
    }
    MovieStep step = m_steps[m_nextStep++];
    if (step.kind == MovieStep::Kind::Wait) {
        ScheduleStep(step.waitMs);
        return;
    }
    unsigned generation = m_generation;
    FireFsCommand(step.command, step.args);
    if (generation != m_generation || m_nextStep >= m_steps.size()) {
        return; // a new movie, a close, or the end of the script
    }
    // One event a tick, so that each arrives between messages as the real player's do.
    if (m_steps[m_nextStep].kind == MovieStep::Kind::Wait) {
        ScheduleStep(m_steps[m_nextStep++].waitMs);
    } else {
        ScheduleStep(0);
    }
}

void FlashControl::FireFsCommand(const std::wstring& command, const std::wstring& script)
{
    const std::wstring args = ExpandMovieArgs(script, m_movieFolder);
    Log({L"FSCommand", command, args});
    if (m_drawBoard) {
        m_board.OnCommand(command, args);
    }
    VARIANT argv[2];
    ::VariantInit(&argv[0]);
    ::VariantInit(&argv[1]);
    argv[0].vt = VT_BSTR; // reversed: args, then command
    argv[0].bstrVal = ::SysAllocStringLen(args.data(), static_cast<UINT>(args.size()));
    argv[1].vt = VT_BSTR;
    argv[1].bstrVal = ::SysAllocStringLen(command.data(), static_cast<UINT>(command.size()));
    if (argv[0].bstrVal && argv[1].bstrVal) {
        DISPPARAMS params = {argv, nullptr, 2, 0};
        m_events.Fire(kDispFSCommand, &params);
    }
    ::VariantClear(&argv[0]);
    ::VariantClear(&argv[1]);
}

} // namespace flash
