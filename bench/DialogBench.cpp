// The settings dialog's start against a probe that makes the same windows, run by hand through
// bench/dialog_bench.sh (not by the suite), from the staged program's folder, where the dialog finds its language
// library, its control library and the files beside the program:
//   dialog_bench.exe [rounds]         the dialog against its probe (below)
//   dialog_bench.exe start [rounds]   the settings program from its start to its dialog shown and answering,
//                                     against this program showing one window, in turns
//   dialog_bench.exe window           the "start" mode's peer: one window until it is closed
//   dialog_bench.exe cold             the first dialog of the process, each page's making and load timed, as
//                                     lines "name<TAB>make ms<TAB>load ms" (the script runs it in several processes)
// The dialog: COrvelConfigDialog made as the program makes it, timed from before its creation to the end of its
// initialisation (every page made and loaded, the first page shown). The probe: the same windows with no page
// logic: the dialog's template under a dialog procedure that does nothing and, in its initialisation as the
// dialog does it, the windows that the dialog makes in code and each page's template with the windows that the
// page makes in code, one by one, of the same classes and styles, as found on a dialog made before the rounds.
// The dialog, the probe and the probe making its pages after its initialisation take turns in one interleaved
// loop. Then each page alone, made and loaded in the dialog's initialisation, beside the probe's making of its
// windows, in turns.
// The interactive run's set-up comes first, untimed: ActiveX containment among it, without which the display
// page's template (its preview is a control) cannot be made. A page that fails shows a message box, which the
// control library's stand-in answers when the script sets its answer; a box that nobody answers would hold the
// bench for ever.
#include "BenchSupport.h"
#include "settings/OrvelConfigDialog.h"
#include "settings/OrvelSettingApp.h"
#include "base/ResourceDll.h"
#include "base/SystemUtil.h"
#include "base/ThemeGuard.h"
#include "framework/Handles.h"
#include "framework/WinApp.h"
#include "tests/support/SettingsDialog.h"

#include <commctrl.h>

#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

COrvelSettingApp g_app;

// A window as the probe makes it again.
struct Window {
    std::wstring cls;
    std::wstring text;
    DWORD style = 0;
    DWORD exStyle = 0;
    int id = 0;
    RECT rect = {};
    HINSTANCE module = nullptr;
    bool ownedByDialog = false;
};

// The dialog, a page or the thread's other top-level windows: a template (none for the last) and the windows
// made in code beside what the template makes.
struct Part {
    std::wstring name;
    UINT templateId = 0;
    RECT rect = {};
    bool visible = false;
    std::vector<Window> extras;
    int windows = 0;
};

Window Describe(HWND w)
{
    Window d;
    wchar_t name[256] = {};
    ::GetClassNameW(w, name, 256);
    d.cls = name;
    const int n = ::GetWindowTextLengthW(w);
    if (n > 0) {
        d.text.assign(size_t(n) + 1, L'\0');
        d.text.resize(size_t(std::max(0, ::GetWindowTextW(w, &d.text[0], n + 1))));
    }
    d.style = DWORD(::GetWindowLongW(w, GWL_STYLE));
    d.exStyle = DWORD(::GetWindowLongW(w, GWL_EXSTYLE));
    d.id = (d.style & WS_CHILD) ? ::GetDlgCtrlID(w) : 0;
    ::GetWindowRect(w, &d.rect);
    if (HWND parent = ::GetParent(w); parent && (d.style & WS_CHILD)) {
        ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&d.rect), 2);
    }
    d.module = reinterpret_cast<HINSTANCE>(::GetClassLongPtrW(w, GCLP_HMODULE));
    return d;
}

BOOL CALLBACK CollectChild(HWND w, LPARAM out)
{
    reinterpret_cast<std::vector<HWND>*>(out)->push_back(w);
    return TRUE;
}

std::vector<HWND> Descendants(HWND root)
{
    std::vector<HWND> all;
    ::EnumChildWindows(root, CollectChild, reinterpret_cast<LPARAM>(&all));
    return all;
}

std::vector<HWND> ThreadWindows()
{
    std::vector<HWND> all;
    ::EnumThreadWindows(::GetCurrentThreadId(), CollectChild, reinterpret_cast<LPARAM>(&all));
    return all;
}

// The windows of `real` that the template's `made` does not account for: each made window takes a real one of
// its class, of its style when there is one.
std::vector<Window> Unmatched(const std::vector<Window>& real, const std::vector<Window>& made)
{
    std::vector<bool> taken(real.size(), false);
    for (const Window& m : made) {
        size_t best = real.size();
        for (size_t i = 0; i < real.size(); ++i) {
            if (taken[i] || real[i].cls != m.cls) {
                continue;
            }
            if (((real[i].style ^ m.style) & ~WS_VISIBLE) == 0) {
                best = i;
                break;
            }
            if (best == real.size()) {
                best = i;
            }
        }
        if (best < real.size()) {
            taken[best] = true;
        }
    }
    std::vector<Window> left;
    for (size_t i = 0; i < real.size(); ++i) {
        if (!taken[i]) {
            left.push_back(real[i]);
        }
    }
    return left;
}

struct ProbeRun {
    const std::vector<Part>* parts;
    std::vector<double>* times;
    std::vector<HWND>* made;
    double started;
    // The parts made in the top dialog's initialisation, where the dialog makes its pages; else after it.
    bool inside;
};

void MakeParts(HWND top, ProbeRun& run);

// The probe's dialog procedure: nothing but, for the top dialog, its parts made where the dialog makes them.
INT_PTR CALLBACK ProbeProc(HWND dialog, UINT msg, WPARAM, LPARAM lParam)
{
    if (msg == WM_INITDIALOG && lParam && reinterpret_cast<ProbeRun*>(lParam)->inside) {
        MakeParts(dialog, *reinterpret_cast<ProbeRun*>(lParam));
    }
    return msg == WM_INITDIALOG;
}

HWND FromTemplate(UINT id, HWND parent, LPARAM param = 0)
{
    HINSTANCE res = fw::AfxGetResourceHandle();
    HRSRC found = ::FindResourceW(res, MAKEINTRESOURCEW(id), reinterpret_cast<LPCWSTR>(RT_DIALOG));
    HGLOBAL loaded = found ? ::LoadResource(res, found) : nullptr;
    auto* tmpl = loaded ? static_cast<LPCDLGTEMPLATEW>(::LockResource(loaded)) : nullptr;
    return tmpl ? ::CreateDialogIndirectParamW(res, tmpl, parent, ProbeProc, param) : nullptr;
}

HWND MakeWindow(const Window& w, HWND parent)
{
    const wchar_t* cls = w.cls.c_str();
    if (w.cls.size() > 1 && w.cls[0] == L'#') {
        cls = MAKEINTATOM(_wtoi(w.cls.c_str() + 1));
    }
    const bool child = (w.style & WS_CHILD) != 0;
    return ::CreateWindowExW(w.exStyle, cls, w.text.c_str(), w.style, w.rect.left, w.rect.top,
                             w.rect.right - w.rect.left, w.rect.bottom - w.rect.top, parent,
                             child ? reinterpret_cast<HMENU>(INT_PTR(w.id)) : nullptr, w.module, nullptr);
}

// The dialog's own windows made in code and its pages, each part's time in run.times (the top dialog's
// template is part 0's, up to here).
void MakeParts(HWND top, ProbeRun& run)
{
    const std::vector<Part>& parts = *run.parts;
    std::vector<double>& times = *run.times;
    double start = run.started;
    for (size_t i = 0; i < parts.size(); ++i) {
        const Part& part = parts[i];
        HWND container = i == 0 ? top : nullptr;
        if (i > 0 && part.templateId) {
            container = FromTemplate(part.templateId, top);
            ::MoveWindow(container, part.rect.left, part.rect.top, part.rect.right - part.rect.left,
                         part.rect.bottom - part.rect.top, FALSE);
        }
        for (const Window& w : part.extras) {
            HWND window = MakeWindow(w, container ? container : (w.ownedByDialog ? top : nullptr));
            if (!container && window) {
                run.made->push_back(window);
            }
        }
        if (container && i > 0 && part.visible) {
            ::ShowWindow(container, SW_SHOW);
        }
        const double now = bench::NowMs();
        times[i] = now - start;
        start = now;
    }
}

// The probe: the dialog's parts made again, each part's time in `times` (one entry a part).
std::vector<HWND> MakeProbe(const std::vector<Part>& parts, std::vector<double>& times, bool inside = true)
{
    std::vector<HWND> made;
    times.assign(parts.size(), 0.0);
    ProbeRun run = {&parts, &times, &made, bench::NowMs(), inside};
    HWND top = FromTemplate(parts[0].templateId, nullptr, reinterpret_cast<LPARAM>(&run));
    made.insert(made.begin(), top);
    if (!inside) {
        MakeParts(top, run);
    }
    return made;
}

void Pump()
{
    MSG msg;
    while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessageW(&msg);
    }
}

// The program's dialog; in profile mode its initialisation makes its frame, then each page in turn, timed.
class BenchDialog : public COrvelConfigDialog {
public:
    struct Row {
        std::wstring name;
        double create = 0;
        double load = 0;
        bool ok = true;
    };
    explicit BenchDialog(bool profile) : m_profile(profile) {}
    // Profile mode: the frame's time from the creation's start, and each page's.
    double started = 0;
    double frame = 0;
    std::vector<Row> rows;

    std::vector<std::pair<HWND, CConfWindowInf*>> Pages() const
    {
        std::vector<std::pair<HWND, CConfWindowInf*>> pages;
        for (int i = 0; i < m_pageList.GetCount(); ++i) {
            if (CConfWindowInf* page = m_pageList.PageAt(i)) {
                pages.emplace_back(page->GetSafeHwnd(), page);
            }
        }
        return pages;
    }

private:
    // Each page made and loaded as the dialog does it (the general page loaded last).
    std::vector<Row> ProfilePages()
    {
        std::vector<Row> rows;
        std::vector<size_t> later;
        for (PageEntry& entry : m_entries) {
            CConfWindowInf* page = entry.page.get();
            const double start = bench::NowMs();
            const int created = page->CreatePage(entry.moduleName, m_pageRect, this);
            const double made = bench::NowMs();
            bool ok = entry.load == PageLoad::kAddOn || created == 1;
            switch (entry.load) {
            case PageLoad::kLoadPage:
                ok = page->LoadPage() && ok;
                break;
            case PageLoad::kSettingsOnly:
                page->LoadSettings();
                break;
            case PageLoad::kAddOn:
                if (created > 0) {
                    page->LoadSettings();
                }
                break;
            case PageLoad::kLater:
                later.push_back(rows.size());
                break;
            case PageLoad::kNone:
                break;
            }
            rows.push_back({page->Name, made - start, bench::NowMs() - made, ok});
        }
        for (size_t row : later) {
            const double start = bench::NowMs();
            rows[row].ok = m_entries[row].page->LoadPage() && rows[row].ok;
            rows[row].load += bench::NowMs() - start;
        }
        return rows;
    }

public:
    void DropProfiledPages()
    {
        for (PageEntry& entry : m_entries) {
            entry.page->DestroyWindow();
        }
        m_entries.clear();
    }

protected:
    BOOL OnInitDialog() override
    {
        const BOOL result = COrvelConfigDialog::OnInitDialog();
        if (m_profile) {
            frame = bench::NowMs() - started;
            rows = ProfilePages();
        }
        return result;
    }
    std::vector<PageEntry> MakePages() override
    {
        std::vector<PageEntry> pages = COrvelConfigDialog::MakePages();
        if (!m_profile) {
            return pages;
        }
        m_entries = std::move(pages);
        return {};
    }

private:
    bool m_profile;
    std::vector<PageEntry> m_entries;
};

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "dialog_bench: %s\n", what);
    std::fflush(stderr);
    ::ExitProcess(1);
}

// Names the pages that do not make or load, after the dialog failed.
[[noreturn]] void FailWithPages()
{
    auto dialog = std::make_unique<BenchDialog>(true);
    if (dialog->Create(nullptr)) {
        for (const BenchDialog::Row& row : dialog->rows) {
            if (!row.ok) {
                std::fprintf(stderr, "dialog_bench: the page \"%ls\" did not make or load\n", row.name.c_str());
            }
        }
    }
    Fail("the dialog did not start (a page failed: see the control library's log)");
}

// Makes the dialog once and finds what the probe must make: its parts, and how many windows each holds.
std::vector<Part> Survey()
{
    const std::vector<HWND> before = ThreadWindows();
    auto dialog = std::make_unique<BenchDialog>(false);
    if (!dialog->Create(nullptr) || dialog->InitFailed()) {
        FailWithPages();
    }
    HWND top = dialog->GetSafeHwnd();
    std::vector<Part> parts;
    std::map<HWND, size_t> partOf;
    parts.push_back({L"dialog frame", kConfigDialogTemplate});
    partOf[top] = 0;
    for (const auto& [hwnd, page] : dialog->Pages()) {
        Part part;
        part.name = page->Name;
        part.templateId = page->TemplateId();
        ::GetWindowRect(hwnd, &part.rect);
        ::MapWindowPoints(nullptr, top, reinterpret_cast<POINT*>(&part.rect), 2);
        part.visible = ::IsWindowVisible(hwnd) != FALSE;
        partOf[hwnd] = parts.size();
        parts.push_back(part);
    }
    // Every window goes to the nearest part it lies in.
    std::vector<std::vector<Window>> real(parts.size());
    for (HWND w : Descendants(top)) {
        if (partOf.count(w)) {
            continue;
        }
        HWND up = ::GetParent(w);
        while (up && !partOf.count(up)) {
            up = ::GetParent(up);
        }
        real[up ? partOf[up] : 0].push_back(Describe(w));
    }
    // The thread's other top-level windows that came with the dialog (drop-down lists of combo boxes, the input
    // method's window): the probe's windows bring some of them too.
    std::vector<Window> realOthers;
    const std::set<HWND> old(before.begin(), before.end());
    for (HWND w : ThreadWindows()) {
        if (w != top && !old.count(w)) {
            Window d = Describe(w);
            d.ownedByDialog = ::GetWindow(w, GW_OWNER) == top;
            realOthers.push_back(d);
        }
    }
    // What each template makes by itself.
    for (size_t i = 0; i < parts.size(); ++i) {
        HWND probe = FromTemplate(parts[i].templateId, i == 0 ? nullptr : top);
        if (!probe) {
            Fail("a template of the dialog is missing from the language library");
        }
        std::vector<Window> made;
        for (HWND w : Descendants(probe)) {
            made.push_back(Describe(w));
        }
        ::DestroyWindow(probe);
        parts[i].extras = Unmatched(real[i], made);
        parts[i].windows = int(real[i].size()) + 1;
    }
    dialog->DestroyWindow();
    dialog.reset();
    Pump();
    Part others;
    others.name = L"other top-level windows";
    const std::vector<HWND> probeBefore = ThreadWindows();
    std::vector<double> times;
    std::vector<HWND> probe = MakeProbe(parts, times);
    const std::set<HWND> probeOld(probeBefore.begin(), probeBefore.end());
    std::vector<Window> probeOthers;
    for (HWND w : ThreadWindows()) {
        if (w != probe[0] && !probeOld.count(w)) {
            probeOthers.push_back(Describe(w));
        }
    }
    for (auto it = probe.rbegin(); it != probe.rend(); ++it) {
        ::DestroyWindow(*it);
    }
    Pump();
    others.extras = Unmatched(realOthers, probeOthers);
    others.windows = int(realOthers.size());
    parts.push_back(others);
    return parts;
}

double DialogOnce()
{
    auto dialog = std::make_unique<BenchDialog>(false);
    const double start = bench::NowMs();
    const BOOL made = dialog->Create(nullptr);
    const double took = bench::NowMs() - start;
    if (!made || dialog->InitFailed()) {
        Fail("the dialog did not start");
    }
    dialog->DestroyWindow();
    dialog.reset();
    Pump();
    return took;
}

int Count(const std::vector<HWND>& tops)
{
    int n = 0;
    for (HWND w : tops) {
        n += 1 + int(Descendants(w).size());
    }
    return n;
}

double ProbeOnce(const std::vector<Part>& parts, std::vector<double>& times, bool inside = true, int* windows = nullptr)
{
    const std::vector<HWND> before = windows ? ThreadWindows() : std::vector<HWND>();
    const double start = bench::NowMs();
    std::vector<HWND> made = MakeProbe(parts, times, inside);
    const double took = bench::NowMs() - start;
    if (windows) {
        // The dialog's windows and every top-level window that came with them.
        const std::set<HWND> old(before.begin(), before.end());
        *windows = Count({made[0]});
        for (HWND w : ThreadWindows()) {
            *windows += w != made[0] && !old.count(w) ? 1 : 0;
        }
    }
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
        ::DestroyWindow(*it);
    }
    Pump();
    return took;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

std::string Utf8(const std::wstring& wide)
{
    const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(size_t(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

// The "window" mode: one plain window of this program, shown until it is closed.
LRESULT CALLBACK PeerProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_DESTROY) {
        ::PostQuitMessage(0);
    }
    return ::DefWindowProcW(window, msg, wParam, lParam);
}

const wchar_t* const kPeerClass = L"DialogBenchWindow";

int ShowPeerWindow()
{
    WNDCLASSW wc = {};
    wc.lpfnWndProc = PeerProc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = kPeerClass;
    ::RegisterClassW(&wc);
    ::CreateWindowExW(0, kPeerClass, L"window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 200, nullptr, nullptr,
                      wc.hInstance, nullptr);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::DispatchMessageW(&msg);
    }
    return 0;
}

// A program started and timed to its window of that class shown and answering; then the window is closed
// (Cancel, for the settings dialog) and the program waited for, so that the next start is a first one again.
double StartOnce(const std::wstring& commandLine, HWND (*findWindow)())
{
    STARTUPINFOW startup = {sizeof(startup)};
    PROCESS_INFORMATION process = {};
    std::wstring command = commandLine;
    const double start = bench::NowMs();
    if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        Fail("a program did not start");
    }
    fw::UniqueHandle owned(process.hProcess);
    ::CloseHandle(process.hThread);
    HWND found = nullptr;
    double took = -1;
    while (took < 0 && bench::NowMs() - start < 30000 && ::WaitForSingleObject(owned.get(), 1) == WAIT_TIMEOUT) {
        found = findWindow();
        DWORD_PTR answer = 0;
        if (found && ::SendMessageTimeoutW(found, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &answer) != 0) {
            took = bench::NowMs() - start;
        }
    }
    if (found) {
        ::PostMessageW(found, WM_CLOSE, 0, 0);
    }
    if (::WaitForSingleObject(owned.get(), 15000) != WAIT_OBJECT_0) {
        ::TerminateProcess(owned.get(), 1);
        ::WaitForSingleObject(owned.get(), 5000);
    }
    if (took < 0) {
        Fail("a program showed no answering window within 30 s");
    }
    return took;
}

// The "start" mode: the settings program from its start to its dialog shown and answering, against this
// program showing one window, in turns: how much of the program's start its dialog is (the rounds above).
int TimeStarts(int rounds)
{
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder = self;
    folder.erase(folder.rfind(L'\\'));
    const std::wstring program = L"\"" + folder + L"\\PeldaySetting.exe\"";
    const std::wstring peer = L"\"" + std::wstring(self) + L"\" window";
    // One settings program runs at a time (its single instance); the peer's window is of this program's class.
    auto dialog = [] { return ts::FindSettingsDialog(); };
    auto window = [] {
        HWND found = ::FindWindowW(kPeerClass, nullptr);
        return found && ::IsWindowVisible(found) ? found : nullptr;
    };
    StartOnce(program, dialog);
    StartOnce(peer, window);
    const auto [ours, theirs] =
        bench::InterleavedMedians([&] { StartOnce(program, dialog); }, [&] { StartOnce(peer, window); }, rounds);
    std::printf(
        "\nThe settings program from its start to its dialog shown and answering, against this bench's program\n"
        "showing one window; median of %d interleaved rounds.\n",
        rounds);
    std::printf("%-52s %8.1f ms\n", "settings program: start to its dialog", ours);
    std::printf("%-52s %8.1f ms\n", "this program: start to one window", theirs);
    std::printf("%-52s %8.2f\n", "ratio", ours / theirs);
    return 0;
}

// The "cold" mode: the first dialog of a process, as every start of the program makes it, each page timed;
// "name<TAB>make ms<TAB>load ms" lines, the frame's and the whole's first.
int ProfileFirstDialog()
{
    auto dialog = std::make_unique<BenchDialog>(true);
    dialog->started = bench::NowMs();
    if (!dialog->Create(nullptr)) {
        Fail("the dialog's frame did not start");
    }
    std::printf("the whole\t%.1f\t0\n", bench::NowMs() - dialog->started);
    std::printf("dialog frame\t%.1f\t0\n", dialog->frame);
    for (const BenchDialog::Row& row : dialog->rows) {
        std::printf("%s\t%.1f\t%.1f\n", Utf8(row.name).c_str(), row.create, row.load);
    }
    dialog->DropProfiledPages();
    dialog->DestroyWindow();
    return 0;
}
} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 && !std::iswdigit(argv[1][0]) ? argv[1] : L"";
    if (mode == L"window") {
        return ShowPeerWindow();
    }
    const int at = mode.empty() ? 1 : 2;
    const int rounds = argc > at ? std::max(1, _wtoi(argv[at])) : 15;
    if (mode == L"start") {
        return TimeStarts(rounds);
    }
    // The interactive run's set-up before its dialog (the settings program's start), untimed.
    g_app.m_appName = L"Pellux Daytide";
    ::InitCommonControls();
    fw::CWinApp::EnableActiveXControls();
    fw::ScopedCoInit com;
    ThemeGuard theme;
    CResourceDll library;
    if (!library.Load()) {
        Fail("no language library beside the program (run from the staged program folder)");
    }
    RegisterSettingWindowClass(library.Handle());
    Flash8OrLater = CheckFlashPlayer(0x80000) == 1;
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR gdiplus = 0;
    Gdiplus::GdiplusStartup(&gdiplus, &input, nullptr);
    PrepareUserFiles();
    if (FAILED(::OleInitialize(nullptr))) {
        Fail("OLE did not start");
    }

    if (mode == L"cold") {
        return ProfileFirstDialog();
    }
    std::fprintf(stderr, "dialog_bench: surveying the dialog's windows\n");
    const std::vector<Part> parts = Survey();
    int dialogWindows = 0;
    for (const Part& part : parts) {
        dialogWindows += part.windows;
    }
    std::vector<double> probeTimes;
    int probeWindows = 0;
    // A warm-up of each side, not counted (a prefix just staged answers slowly for its first seconds: the survey
    // and the warm-up take them); the probe's own count of what it made.
    DialogOnce();
    ProbeOnce(parts, probeTimes, true, &probeWindows);
    ProbeOnce(parts, probeTimes, false);

    std::fprintf(stderr, "dialog_bench: %d interleaved rounds\n", rounds);
    // Three sides, each round's order turned by one: the dialog, the probe making its parts in its
    // initialisation (as the dialog makes its pages), the probe making them after it.
    std::vector<double> runs[3];
    for (int r = 0; r < rounds; ++r) {
        for (int k = 0; k < 3; ++k) {
            const int side = (r + k) % 3;
            runs[side].push_back(side == 0 ? DialogOnce() : ProbeOnce(parts, probeTimes, side == 1));
        }
    }

    std::fprintf(stderr, "dialog_bench: each page alone, %d interleaved rounds\n", rounds);
    std::map<std::wstring, std::vector<double>> creates, loads;
    std::vector<double> frames, wholes;
    std::vector<std::vector<double>> partRuns(parts.size());
    std::vector<std::wstring> order;
    for (int r = 0; r < rounds; ++r) {
        auto probe = [&] {
            ProbeOnce(parts, probeTimes);
            for (size_t i = 0; i < parts.size(); ++i) {
                partRuns[i].push_back(probeTimes[i]);
            }
        };
        if (r % 2 == 1) {
            probe();
        }
        auto dialog = std::make_unique<BenchDialog>(true);
        dialog->started = bench::NowMs();
        if (!dialog->Create(nullptr)) {
            Fail("the dialog's frame did not start");
        }
        wholes.push_back(bench::NowMs() - dialog->started);
        frames.push_back(dialog->frame);
        for (const BenchDialog::Row& row : dialog->rows) {
            if (r == 0) {
                order.push_back(row.name);
            }
            creates[row.name].push_back(row.create);
            loads[row.name].push_back(row.load);
        }
        dialog->DropProfiledPages();
        dialog->DestroyWindow();
        dialog.reset();
        Pump();
        if (r % 2 == 0) {
            probe();
        }
    }

    const double ours = Median(runs[0]);
    const double peer = Median(runs[1]);
    // The fastest round of each side beside the medians: on a busy machine the interference comes in bursts,
    // which the fastest rounds are the least touched by.
    const double oursBest = *std::min_element(runs[0].begin(), runs[0].end());
    const double peerBest = *std::min_element(runs[1].begin(), runs[1].end());
    std::printf(
        "The settings dialog's creation to the end of its initialisation against a probe that makes the same\n"
        "windows from the same templates without the pages' logic; %d interleaved rounds, median and fastest.\n",
        rounds);
    std::printf("%-52s %8.1f %8.1f ms  %4d windows\n", "dialog (every page made and loaded)", ours, oursBest,
                dialogWindows);
    std::printf("%-52s %8.1f %8.1f ms  %4d windows\n", "probe (pages made in its initialisation, as the dialog)", peer,
                peerBest, probeWindows);
    std::printf("%-52s %8.2f %8.2f\n", "ratio dialog / probe", ours / peer, oursBest / peerBest);
    std::printf("%-52s %8.1f %8.1f ms\n", "probe with its pages made after its initialisation", Median(runs[2]),
                *std::min_element(runs[2].begin(), runs[2].end()));
    std::printf("\nEach part alone, in the initialisation (median of %d interleaved rounds): the probe's making of\n"
                "its windows; the dialog's making and loading of the page.\n",
                rounds);
    std::printf("%-34s %7s %9s %9s %9s\n", "part", "windows", "probe ms", "make ms", "load ms");
    std::printf("%-34s %7d %9.1f %9.1f %9s\n", "dialog frame", parts[0].windows, Median(partRuns[0]), Median(frames),
                "");
    for (const std::wstring& name : order) {
        size_t at = 0;
        for (size_t i = 1; i < parts.size(); ++i) {
            if (parts[i].name == name) {
                at = i;
            }
        }
        std::printf("%-34s %7d %9.1f %9.1f %9.1f\n", Utf8(name).c_str(), at ? parts[at].windows : 0,
                    at ? Median(partRuns[at]) : 0.0, Median(creates[name]), Median(loads[name]));
    }
    std::printf("%-34s %7d %9.1f\n", "other top-level windows", parts.back().windows, Median(partRuns.back()));
    std::printf("%-34s %7s %9s %9.1f  (its own median: bursts of load, which the rows' medians leave out, weigh on "
                "every whole)\n",
                "the whole", "", "", Median(wholes));
    ::OleUninitialize();
    Gdiplus::GdiplusShutdown(gdiplus);
    library.Free();
    return 0;
}
