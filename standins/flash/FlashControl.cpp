#include "FlashControl.h"

#include "CallLog.h"
#include "FlashIds.h"

#include "framework/Result.h"

#include <olectl.h>

#include <algorithm>
#include <cwctype>

namespace flash {
namespace {

constexpr wchar_t kWindowClass[] = L"DaytideFlashStandin";
constexpr UINT_PTR kScriptTimer = 1;
constexpr size_t kShownLines = 20;
constexpr DWORD kMaxMovieBytes = 16 * 1024 * 1024;
// A window's default size, 320 x 240 pixels at 96 dpi, in HIMETRIC.
constexpr LONG kDefaultWidthHimetric = 8467;
constexpr LONG kDefaultHeightHimetric = 6350;

LONG g_liveControls = 0;

struct Member {
    const wchar_t* name;
    DISPID id;
};
constexpr Member kMembers[] = {
    {L"Movie", kDispMovie},
    {L"FlashVersion", kDispFlashVersion},
    {L"SetVariable", kDispSetVariable},
    {L"TCallLabel", kDispTCallLabel},
};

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

std::wstring Utf8ToWide(const std::string& bytes)
{
    if (bytes.empty()) {
        return {};
    }
    int n = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &out[0], n);
    }
    return out;
}

bool ReadMovieFile(const std::wstring& path, std::string* bytes)
{
    fw::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > kMaxMovieBytes) {
        return false;
    }
    bytes->assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (size.QuadPart > 0 && !::ReadFile(file.get(), &(*bytes)[0], static_cast<DWORD>(size.QuadPart), &read, nullptr)) {
        return false;
    }
    bytes->resize(read);
    return true;
}

// FLASH_STANDIN_VERSION: decimal or 0x-hex; "none" (or anything unreadable) means no version.
bool ReadFlashVersion(LONG* version)
{
    std::wstring text = EnvironmentValue(L"FLASH_STANDIN_VERSION");
    while (!text.empty() && std::iswspace(text.back())) {
        text.pop_back();
    }
    size_t start = 0;
    while (start < text.size() && std::iswspace(text[start])) {
        ++start;
    }
    text.erase(0, start);
    if (text.empty()) {
        *version = kDefaultFlashVersion;
        return true;
    }
    int base = 10;
    size_t pos = 0;
    if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
        base = 16;
        pos = 2;
    }
    unsigned long long value = 0;
    for (; pos < text.size(); ++pos) {
        wchar_t c = text[pos];
        unsigned digit = 0;
        if (c >= L'0' && c <= L'9') {
            digit = static_cast<unsigned>(c - L'0');
        } else if (base == 16 && c >= L'a' && c <= L'f') {
            digit = static_cast<unsigned>(c - L'a' + 10);
        } else if (base == 16 && c >= L'A' && c <= L'F') {
            digit = static_cast<unsigned>(c - L'A' + 10);
        } else {
            return false;
        }
        value = value * static_cast<unsigned>(base) + digit;
        if (value > 0xFFFFFFFFull) {
            return false;
        }
    }
    *version = static_cast<LONG>(static_cast<ULONG>(value));
    return true;
}

HRESULT ArgAsString(const VARIANT& arg, std::wstring* out)
{
    fw::ScopedVariant text;
    HRESULT hr = ::VariantChangeType(text.Put(), const_cast<VARIANT*>(&arg), 0, VT_BSTR);
    if (FAILED(hr)) {
        return DISP_E_TYPEMISMATCH;
    }
    BSTR value = text.Get().bstrVal;
    out->assign(value ? value : L"", ::SysStringLen(value));
    return S_OK;
}

// Positional arguments in natural order; named ones are refused.
HRESULT ReadStringArgs(const DISPPARAMS* params, UINT expected, std::vector<std::wstring>* args, UINT* argError)
{
    if (params->cNamedArgs != 0) {
        return DISP_E_NONAMEDARGS;
    }
    if (params->cArgs != expected) {
        return DISP_E_BADPARAMCOUNT;
    }
    args->resize(expected);
    for (UINT i = 0; i < expected; ++i) {
        UINT slot = expected - 1 - i;
        HRESULT hr = ArgAsString(params->rgvarg[slot], &(*args)[i]);
        if (FAILED(hr)) {
            if (argError) {
                *argError = slot;
            }
            return hr;
        }
    }
    return S_OK;
}

class PointEnum : public fw::ComObject<PointEnum, IEnumConnectionPoints> {
public:
    PointEnum(IConnectionPoint* point, ULONG position) : m_point(point), m_position(position) {}
    static const fw::QiEntry kQiTable[];

    STDMETHODIMP Next(ULONG count, IConnectionPoint** points, ULONG* fetched) override
    {
        if (fetched) {
            *fetched = 0;
        }
        if (!points || (count > 1 && !fetched)) {
            return E_POINTER;
        }
        ULONG given = 0;
        if (count > 0 && m_position == 0) {
            points[0] = m_point.Get();
            points[0]->AddRef();
            given = 1;
            m_position = 1;
        }
        if (fetched) {
            *fetched = given;
        }
        return given == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        bool enough = count <= 1 - std::min<ULONG>(m_position, 1);
        m_position = enough ? m_position + count : 1;
        return enough ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumConnectionPoints** out) override
    {
        return fw::CreateComInstance<PointEnum>(IID_IEnumConnectionPoints, reinterpret_cast<void**>(out),
                                                m_point.Get(), m_position);
    }

private:
    fw::ComPtr<IConnectionPoint> m_point;
    ULONG m_position;
};

const fw::QiEntry PointEnum::kQiTable[] = {
    FW_QI_ENTRY(PointEnum, IEnumConnectionPoints, IID_IEnumConnectionPoints),
    FW_QI_END,
};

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

FlashControl::FlashControl() : m_extent{kDefaultWidthHimetric, kDefaultHeightHimetric}, m_events(*this)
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
        // The host decides which keys reach the movie; whatever it lets through is ours.
        return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTTAB;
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
    fw::UniqueGdi<HBRUSH> background(::CreateSolidBrush(RGB(0, 0, 0)));
    ::FillRect(dc, &area, background ? background.get() : static_cast<HBRUSH>(::GetStockObject(BLACK_BRUSH)));
    HGDIOBJ oldFont = ::SelectObject(dc, ::GetStockObject(DEFAULT_GUI_FONT));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(0xE0, 0xE0, 0xE0));
    TEXTMETRICW metrics = {};
    ::GetTextMetricsW(dc, &metrics);
    int lineHeight = std::max<int>(metrics.tmHeight + metrics.tmExternalLeading, 1);
    int y = area.top + 2;
    for (const std::wstring& line : m_shownLines) {
        if (y >= area.bottom) {
            break;
        }
        ::TextOutW(dc, area.left + 4, y, line.c_str(), static_cast<int>(line.size()));
        y += lineHeight;
    }
    ::SelectObject(dc, oldFont);
}

void FlashControl::Log(const std::vector<std::wstring>& fields)
{
    std::wstring line = AppendCallLog(fields);
    std::replace(line.begin(), line.end(), L'\t', L' ');
    m_shownLines.push_back(std::move(line));
    while (m_shownLines.size() > kShownLines) {
        m_shownLines.pop_front();
    }
    if (m_window) {
        ::InvalidateRect(m_window, nullptr, FALSE);
    }
    if (m_viewSink) {
        m_viewSink->OnViewChange(DVASPECT_CONTENT, -1);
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
    if (!ReadMovieFile(path, &bytes)) {
        return;
    }
    m_steps = ParseMovieScript(Utf8ToWide(bytes));
    m_nextStep = 0;
    if (!m_steps.empty()) {
        ScheduleStep(0);
    }
}

void FlashControl::StopScript()
{
    ++m_generation;
    m_steps.clear();
    m_nextStep = 0;
    if (m_timerWindow) {
        ::KillTimer(m_timerWindow, kScriptTimer);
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
    UINT delay = static_cast<UINT>(std::min<unsigned long>(std::max<unsigned long>(ms, USER_TIMER_MINIMUM),
                                                           USER_TIMER_MAXIMUM));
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

void FlashControl::FireFsCommand(const std::wstring& command, const std::wstring& args)
{
    Log({L"FSCommand", command, args});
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

STDMETHODIMP FlashControl::GetTypeInfoCount(UINT* count)
{
    if (!count) {
        return E_POINTER;
    }
    *count = 0;
    return S_OK;
}

STDMETHODIMP FlashControl::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (!info) {
        return E_POINTER;
    }
    *info = nullptr;
    return DISP_E_BADINDEX;
}

STDMETHODIMP FlashControl::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (!::IsEqualIID(iid, IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    if (!names || !ids) {
        return E_POINTER;
    }
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
        ids[i] = DISPID_UNKNOWN;
        // Only member names: none of the members takes named arguments.
        for (const Member& member : kMembers) {
            if (i == 0 && names[0] && ::CompareStringOrdinal(names[0], -1, member.name, -1, TRUE) == CSTR_EQUAL) {
                ids[0] = member.id;
            }
        }
        if (ids[i] == DISPID_UNKNOWN) {
            hr = DISP_E_UNKNOWNNAME;
        }
    }
    return hr;
}

STDMETHODIMP FlashControl::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                  EXCEPINFO*, UINT* argError)
{
    if (!::IsEqualIID(iid, IID_NULL)) {
        return DISP_E_UNKNOWNINTERFACE;
    }
    DISPPARAMS none = {};
    return fw::ComGuard([&] { return InvokeMember(id, flags, params ? params : &none, result, argError); });
}

HRESULT FlashControl::InvokeMember(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result, UINT* argError)
{
    std::vector<std::wstring> args;
    switch (id) {
    case kDispMovie:
        if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
            if (params->cArgs != 1) {
                return DISP_E_BADPARAMCOUNT;
            }
            std::wstring path;
            HRESULT hr = ArgAsString(params->rgvarg[0], &path);
            if (FAILED(hr)) {
                if (argError) {
                    *argError = 0;
                }
                return hr;
            }
            LoadMovie(path);
            return S_OK;
        }
        if (flags & DISPATCH_PROPERTYGET) {
            if (result) {
                ::VariantInit(result);
                result->bstrVal = ::SysAllocStringLen(m_movie.data(), static_cast<UINT>(m_movie.size()));
                if (!result->bstrVal) {
                    return E_OUTOFMEMORY;
                }
                result->vt = VT_BSTR;
            }
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    case kDispFlashVersion: {
        if (!(flags & (DISPATCH_METHOD | DISPATCH_PROPERTYGET))) {
            return DISP_E_MEMBERNOTFOUND;
        }
        if (params->cArgs != 0) {
            return DISP_E_BADPARAMCOUNT;
        }
        LONG version = 0;
        if (!ReadFlashVersion(&version)) {
            return DISP_E_MEMBERNOTFOUND;
        }
        if (result) {
            ::VariantInit(result);
            result->vt = VT_I4;
            result->lVal = version;
        }
        return S_OK;
    }
    case kDispSetVariable:
    case kDispTCallLabel: {
        if (!(flags & DISPATCH_METHOD)) {
            return DISP_E_MEMBERNOTFOUND;
        }
        HRESULT hr = ReadStringArgs(params, 2, &args, argError);
        if (FAILED(hr)) {
            return hr;
        }
        Log({id == kDispSetVariable ? L"SetVariable" : L"TCallLabel", args[0], args[1]});
        if (result) {
            ::VariantInit(result);
        }
        return S_OK;
    }
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

STDMETHODIMP FlashControl::SetClientSite(IOleClientSite* site)
{
    if (!site) {
        InPlaceDeactivate();
    }
    m_site = site;
    return S_OK;
}

STDMETHODIMP FlashControl::GetClientSite(IOleClientSite** site)
{
    if (!site) {
        return E_POINTER;
    }
    *site = m_site.Get();
    if (*site) {
        (*site)->AddRef();
    }
    return S_OK;
}

STDMETHODIMP FlashControl::SetHostNames(LPCOLESTR, LPCOLESTR)
{
    return S_OK;
}

STDMETHODIMP FlashControl::Close(DWORD)
{
    StopScript();
    InPlaceDeactivate();
    DestroyOwnWindow(&m_timerWindow);
    if (m_adviseHolder) {
        m_adviseHolder->SendOnClose();
    }
    return S_OK;
}

STDMETHODIMP FlashControl::SetMoniker(DWORD, IMoniker*)
{
    return E_NOTIMPL;
}

STDMETHODIMP FlashControl::GetMoniker(DWORD, DWORD, IMoniker** moniker)
{
    if (moniker) {
        *moniker = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP FlashControl::InitFromData(IDataObject*, BOOL, DWORD)
{
    return E_NOTIMPL;
}

STDMETHODIMP FlashControl::GetClipboardData(DWORD, IDataObject** data)
{
    if (data) {
        *data = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP FlashControl::DoVerb(LONG verb, LPMSG, IOleClientSite* activeSite, LONG, HWND, LPCRECT)
{
    return fw::ComGuard([&]() -> HRESULT {
        switch (verb) {
        case OLEIVERB_PRIMARY:
        case OLEIVERB_SHOW:
        case OLEIVERB_INPLACEACTIVATE:
            return ActivateInPlace(activeSite, false);
        case OLEIVERB_UIACTIVATE:
            return ActivateInPlace(activeSite, true);
        case OLEIVERB_HIDE:
            if (m_window) {
                ::ShowWindow(m_window, SW_HIDE);
            }
            return S_OK;
        default:
            return verb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
        }
    });
}

HRESULT FlashControl::ActivateInPlace(IOleClientSite* activeSite, bool uiActivate)
{
    if (!m_window) {
        IOleClientSite* site = activeSite ? activeSite : m_site.Get();
        RETURN_HR_IF(E_UNEXPECTED, !site);
        fw::ComPtr<IOleInPlaceSite> inPlace;
        RETURN_IF_FAILED(site->QueryInterface(IID_IOleInPlaceSite, inPlace.PutVoid()));
        RETURN_HR_IF(OLE_E_NOT_INPLACEACTIVE, inPlace->CanInPlaceActivate() != S_OK);
        RETURN_IF_FAILED(inPlace->OnInPlaceActivate());
        HWND parent = nullptr;
        RECT pos = {};
        RECT clip = {};
        OLEINPLACEFRAMEINFO frameInfo = {sizeof(frameInfo)};
        fw::ComPtr<IOleInPlaceFrame> frame;
        fw::ComPtr<IOleInPlaceUIWindow> document;
        // The site's rectangles, not DoVerb's: those are in the container's client coordinates.
        HRESULT hr = inPlace->GetWindow(&parent);
        if (SUCCEEDED(hr)) {
            hr = inPlace->GetWindowContext(frame.Put(), document.Put(), &pos, &clip, &frameInfo);
        }
        if (SUCCEEDED(hr)) {
            m_window = CreateOwnWindow(parent, pos);
            if (!m_window) {
                hr = fw::HresultFromLastError();
            }
        }
        if (FAILED(hr)) {
            inPlace->OnInPlaceDeactivate();
            RETURN_IF_FAILED(hr);
        }
        m_inPlaceSite = std::move(inPlace);
    }
    ::ShowWindow(m_window, SW_SHOWNA);
    if (uiActivate) {
        ::SetFocus(m_window);
    }
    return S_OK;
}

STDMETHODIMP FlashControl::EnumVerbs(IEnumOLEVERB** verbs)
{
    if (verbs) {
        *verbs = nullptr;
    }
    return OLE_S_USEREG;
}

STDMETHODIMP FlashControl::Update()
{
    return S_OK;
}

STDMETHODIMP FlashControl::IsUpToDate()
{
    return S_OK;
}

STDMETHODIMP FlashControl::GetUserClassID(CLSID* clsid)
{
    if (!clsid) {
        return E_POINTER;
    }
    *clsid = kClsidFlashControl;
    return S_OK;
}

STDMETHODIMP FlashControl::GetUserType(DWORD, LPOLESTR* type)
{
    if (type) {
        *type = nullptr;
    }
    return OLE_S_USEREG;
}

STDMETHODIMP FlashControl::SetExtent(DWORD aspect, SIZEL* size)
{
    if (!size) {
        return E_POINTER;
    }
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    m_extent = *size;
    return S_OK;
}

STDMETHODIMP FlashControl::GetExtent(DWORD aspect, SIZEL* size)
{
    if (!size) {
        return E_POINTER;
    }
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    *size = m_extent;
    return S_OK;
}

STDMETHODIMP FlashControl::Advise(IAdviseSink* sink, DWORD* connection)
{
    if (!connection) {
        return E_POINTER;
    }
    *connection = 0;
    if (!m_adviseHolder) {
        RETURN_IF_FAILED(::CreateOleAdviseHolder(m_adviseHolder.Put()));
    }
    return m_adviseHolder->Advise(sink, connection);
}

STDMETHODIMP FlashControl::Unadvise(DWORD connection)
{
    return m_adviseHolder ? m_adviseHolder->Unadvise(connection) : OLE_E_NOCONNECTION;
}

STDMETHODIMP FlashControl::EnumAdvise(IEnumSTATDATA** advise)
{
    if (!advise) {
        return E_POINTER;
    }
    *advise = nullptr;
    return m_adviseHolder ? m_adviseHolder->EnumAdvise(advise) : S_OK;
}

STDMETHODIMP FlashControl::GetMiscStatus(DWORD, DWORD* status)
{
    if (!status) {
        return E_POINTER;
    }
    *status = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE |
              OLEMISC_SETCLIENTSITEFIRST;
    return S_OK;
}

STDMETHODIMP FlashControl::SetColorScheme(LOGPALETTE*)
{
    return E_NOTIMPL;
}

STDMETHODIMP FlashControl::GetWindow(HWND* window)
{
    if (!window) {
        return E_POINTER;
    }
    *window = m_window;
    return m_window ? S_OK : E_FAIL;
}

STDMETHODIMP FlashControl::ContextSensitiveHelp(BOOL)
{
    return E_NOTIMPL;
}

STDMETHODIMP FlashControl::InPlaceDeactivate()
{
    DestroyOwnWindow(&m_window);
    if (m_inPlaceSite) {
        fw::ComPtr<IOleInPlaceSite> site = std::move(m_inPlaceSite);
        site->OnInPlaceDeactivate();
    }
    return S_OK;
}

STDMETHODIMP FlashControl::UIDeactivate()
{
    return S_OK;
}

STDMETHODIMP FlashControl::SetObjectRects(LPCRECT posRect, LPCRECT)
{
    if (!posRect) {
        return E_POINTER;
    }
    if (m_window) {
        ::MoveWindow(m_window, posRect->left, posRect->top, posRect->right - posRect->left,
                     posRect->bottom - posRect->top, TRUE);
    }
    return S_OK;
}

STDMETHODIMP FlashControl::ReactivateAndUndo()
{
    return E_NOTIMPL;
}

STDMETHODIMP FlashControl::GetControlInfo(CONTROLINFO* info)
{
    if (!info) {
        return E_POINTER;
    }
    info->hAccel = nullptr;
    info->cAccel = 0;
    info->dwFlags = 0;
    return S_OK;
}

STDMETHODIMP FlashControl::OnMnemonic(MSG*)
{
    return S_OK;
}

STDMETHODIMP FlashControl::OnAmbientPropertyChange(DISPID)
{
    return S_OK;
}

STDMETHODIMP FlashControl::FreezeEvents(BOOL)
{
    return S_OK;
}

// The control keeps no state across saves.

STDMETHODIMP FlashControl::GetClassID(CLSID* clsid)
{
    return GetUserClassID(clsid);
}

STDMETHODIMP FlashControl::IsDirty()
{
    return S_FALSE;
}

STDMETHODIMP FlashControl::Load(LPSTREAM)
{
    return S_OK;
}

STDMETHODIMP FlashControl::Save(LPSTREAM, BOOL)
{
    return S_OK;
}

STDMETHODIMP FlashControl::GetSizeMax(ULARGE_INTEGER* size)
{
    if (!size) {
        return E_POINTER;
    }
    size->QuadPart = 0;
    return S_OK;
}

STDMETHODIMP FlashControl::InitNew()
{
    return S_OK;
}

STDMETHODIMP FlashControl::Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC drawDc, LPCRECTL bounds,
                                LPCRECTL, BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR)
{
    if (aspect != DVASPECT_CONTENT) {
        return DV_E_DVASPECT;
    }
    if (!drawDc || !bounds) {
        return E_INVALIDARG;
    }
    RECT area = {bounds->left, bounds->top, bounds->right, bounds->bottom};
    Paint(drawDc, area);
    return S_OK;
}

STDMETHODIMP FlashControl::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colors)
{
    if (!colors) {
        return E_POINTER;
    }
    *colors = nullptr;
    return S_FALSE;
}

STDMETHODIMP FlashControl::Freeze(DWORD, LONG, void*, DWORD* freeze)
{
    if (freeze) {
        *freeze = 0;
    }
    return E_NOTIMPL;
}

STDMETHODIMP FlashControl::Unfreeze(DWORD)
{
    return OLE_E_NOCONNECTION;
}

STDMETHODIMP FlashControl::SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink)
{
    m_viewAspects = aspects;
    m_viewFlags = flags;
    m_viewSink = sink;
    return S_OK;
}

STDMETHODIMP FlashControl::GetAdvise(DWORD* aspects, DWORD* flags, IAdviseSink** sink)
{
    if (aspects) {
        *aspects = m_viewAspects;
    }
    if (flags) {
        *flags = m_viewFlags;
    }
    if (sink) {
        *sink = m_viewSink.Get();
        if (*sink) {
            (*sink)->AddRef();
        }
    }
    return S_OK;
}

STDMETHODIMP FlashControl::GetExtent(DWORD aspect, LONG, DVTARGETDEVICE*, LPSIZEL size)
{
    return GetExtent(aspect, size);
}

STDMETHODIMP FlashControl::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    return fw::CreateComInstance<PointEnum>(IID_IEnumConnectionPoints, reinterpret_cast<void**>(points),
                                            static_cast<IConnectionPoint*>(&m_events), 0UL);
}

STDMETHODIMP FlashControl::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    if (!point) {
        return E_POINTER;
    }
    *point = nullptr;
    if (!::IsEqualIID(iid, kDiidFlashEvents)) {
        return CONNECT_E_NOCONNECTION;
    }
    *point = &m_events;
    m_events.AddRef();
    return S_OK;
}

STDMETHODIMP FlashControl::EventPoint::QueryInterface(REFIID iid, void** out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    if (!::IsEqualIID(iid, IID_IUnknown) && !::IsEqualIID(iid, IID_IConnectionPoint)) {
        return E_NOINTERFACE;
    }
    *out = static_cast<IConnectionPoint*>(this);
    AddRef();
    return S_OK;
}

STDMETHODIMP FlashControl::EventPoint::GetConnectionInterface(IID* iid)
{
    if (!iid) {
        return E_POINTER;
    }
    *iid = kDiidFlashEvents;
    return S_OK;
}

STDMETHODIMP FlashControl::EventPoint::GetConnectionPointContainer(IConnectionPointContainer** container)
{
    if (!container) {
        return E_POINTER;
    }
    *container = static_cast<IConnectionPointContainer*>(&m_owner);
    (*container)->AddRef();
    return S_OK;
}

STDMETHODIMP FlashControl::EventPoint::Advise(IUnknown* sink, DWORD* cookie)
{
    if (!cookie) {
        return E_POINTER;
    }
    *cookie = 0;
    if (!sink) {
        return E_POINTER;
    }
    return fw::ComGuard([&]() -> HRESULT {
        fw::ComPtr<IDispatch> dispatch;
        // A sink that knows only IDispatch is fine: the events come through Invoke anyway.
        if (FAILED(sink->QueryInterface(kDiidFlashEvents, dispatch.PutVoid())) &&
            FAILED(sink->QueryInterface(IID_IDispatch, dispatch.PutVoid()))) {
            return CONNECT_E_CANNOTCONNECT;
        }
        DWORD next = m_nextCookie++;
        m_sinks.push_back(Sink{next, std::move(dispatch)});
        *cookie = next;
        return S_OK;
    });
}

STDMETHODIMP FlashControl::EventPoint::Unadvise(DWORD cookie)
{
    auto found = std::find_if(m_sinks.begin(), m_sinks.end(), [&](const Sink& s) { return s.cookie == cookie; });
    if (found == m_sinks.end()) {
        return CONNECT_E_NOCONNECTION;
    }
    fw::ComPtr<IDispatch> released = std::move(found->dispatch);
    m_sinks.erase(found);
    return S_OK;
}

STDMETHODIMP FlashControl::EventPoint::EnumConnections(IEnumConnections** connections)
{
    if (connections) {
        *connections = nullptr;
    }
    return E_NOTIMPL;
}

void FlashControl::EventPoint::Fire(DISPID id, DISPPARAMS* params)
{
    // A copy: handlers may advise or unadvise while the event is out.
    std::vector<fw::ComPtr<IDispatch>> targets;
    for (const Sink& sink : m_sinks) {
        targets.push_back(sink.dispatch);
    }
    for (const fw::ComPtr<IDispatch>& target : targets) {
        target->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, params, nullptr, nullptr, nullptr);
    }
}

STDMETHODIMP FlashControl::GetClassInfo(ITypeInfo** info)
{
    // No type library: hosts find the event interface through GetGUID or the connection points.
    if (info) {
        *info = nullptr;
    }
    return E_NOTIMPL;
}

STDMETHODIMP FlashControl::GetGUID(DWORD kind, GUID* guid)
{
    if (!guid) {
        return E_POINTER;
    }
    if (kind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *guid = GUID_NULL;
        return E_INVALIDARG;
    }
    *guid = kDiidFlashEvents;
    return S_OK;
}

} // namespace flash
