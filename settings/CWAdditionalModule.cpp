/*
 * Builds a settings page for an add-on from an XML description and keeps its values in a data
 * file. CreatePage picks the description, creates a row for each usable item, directly or inside a
 * titled group, and then loads the stored values. LoadSettings, IsModified and Apply all work on
 * m_controls, which holds only controls whose row was created. Rows are placed from top to bottom
 * by the height that each one reports, and the total decides whether the page gets a vertical
 * scroll bar, which OnMessage and Scroll then serve.
 */
#include "CWAdditionalModule.h"

#include "base/DataFolders.h"
#include "base/FileUtil.h"
#include "base/UILanguage.h"
#include "base/XmlDoc.h"
#include "framework/Trace.h"
#include "modules/photo/PhotoXml.h"

#include <algorithm>

namespace {

// A null node counts as having no attributes. CreatePage uses the count to tell a setting from a
// group.
long AttributeCount(IXMLDOMNode* node)
{
    fw::ComPtr<IXMLDOMNamedNodeMap> attributes;
    long count = 0;
    if (node && SUCCEEDED(node->get_attributes(attributes.Put())) && attributes) {
        attributes->get_length(&count);
    }
    return count;
}

// A description document whose root is a `conf_window` with a `name`.
bool LoadDescription(const std::wstring& path, CXmlDoc& doc, fw::ComPtr<IXMLDOMElement>& root)
{
    // An add-on's files come from whoever made it: no external entities.
    if (!FileExists(path) || FAILED(doc.Create(kXmlFromOutside)) || doc.LoadFile(path) != S_OK ||
        doc.Root(root) != S_OK || GetXmlNodeName(root.Get()) != L"conf_window") {
        return false;
    }
    std::wstring name;
    return GetXmlAttribute(root.Get(), L"name", name);
}

} // namespace

CCWAdditionalModule::CCWAdditionalModule(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font)
    : CConfWindowInf(kAddOnTemplate, pageList, okButton, font)
{
    Kind = 10;
}

CCWAdditionalModule::~CCWAdditionalModule()
{
    m_hook.HookWindow(nullptr);
    // The rows are children of the page: they go before the page's window does.
    m_controls.clear();
    m_titles.clear();
}

std::wstring CCWAdditionalModule::LanguageFileName(int language)
{
    static const wchar_t* const kSuffixes[] = {L"jpn", L"fra", L"gbr", L"ita", L"deu", L"usa"};
    // Index 0 and values outside 1 to 5 give jpn; 3, for example, gives \preference_ita.xml. The
    // leading backslash lets the caller append the name directly to a folder.
    const wchar_t* suffix = language >= 1 && language <= 5 ? kSuffixes[language] : L"jpn";
    return std::wstring(L"\\preference_") + suffix + L".xml";
}

int CCWAdditionalModule::LineStep() const
{
    // The fraction is cut off: a font height of 13 gives a step of 19.
    return int(1.5 * CConfControlInf::FontHeight(m_font));
}

int CCWAdditionalModule::CreatePage(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent)
{
    ModuleName = moduleName;
    const std::wstring languageFile = LanguageFileName(GetUILanguage());
    std::wstring user;
    GetModuleFolder(user);
    std::wstring common;
    if (user.empty() || !GetCommonModulesFolder(common)) {
        return 0;
    }
    common += L"\\" + moduleName;
    // The user's copies are the ones read; a copy the user already has is never refreshed.
    for (const std::wstring& name : {std::wstring(L"\\preference.xml"), languageFile}) {
        if (FileExists(common + name)) {
            CopyFileReplace(user + name, common + name, 0);
        }
    }
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMElement> root;
    if (!LoadDescription(user + languageFile, doc, root) && !LoadDescription(user + L"\\preference.xml", doc, root)) {
        return 0;
    }
    GetXmlAttribute(root.Get(), L"name", Name);
    GetXmlAttribute(root.Get(), L"description", Description);
    if (CreateFromTemplate(moduleName, rect, parent) != 1) {
        return 0;
    }
    RECT client = {};
    ::GetClientRect(m_hWnd, &client);
    // Room for a scroll bar is left on every page, because the rows are created before the total
    // height is known.
    const int width = client.right - ::GetSystemMetrics(SM_CXVSCROLL);
    int y = 0;
    bool lastWasGroup = false;
    for (const auto& item : XmlElementChildren(root.Get())) {
        if (GetXmlNodeName(item.Get()) != L"item") {
            continue;
        }
        int height = 0;
        // Attributes mark a single setting, their absence a group. An item that has attributes but
        // no name yields neither.
        if (AttributeCount(item.Get()) > 0) {
            std::wstring key;
            if (GetXmlAttribute(AsPhotoElement(item.Get()).Get(), L"name", key) &&
                CreateSettingRow(item.Get(), key, 0, y, width, &height)) {
                y += height;
                lastWasGroup = false;
            }
        } else if (CreateGroup(item.Get(), 0, y, width, &height)) {
            y += height + 10;
            lastWasGroup = true;
        }
    }
    // Drops the gap of 10 after a final group: a single group 50 high moves y to 60, but the
    // content ends at 50.
    m_contentHeight = lastWasGroup ? y - 10 : y;
    if (y > 0) {
        LoadSettings();
        for (const auto& control : m_controls) {
            control->ExchangeValue(1);
        }
    }
    if (m_contentHeight > client.bottom) {
        ::SetWindowLongPtrW(m_hWnd, GWL_STYLE, ::GetWindowLongPtrW(m_hWnd, GWL_STYLE) | WS_VSCROLL);
        // The last position the bar allows is nMax - nPage + 1. Content of 500 in a client height
        // of 300 gives a range of 0 to 499, a page of 300 and positions up to 200, where the last
        // row meets the bottom edge.
        SCROLLINFO info = {sizeof(info),
                           SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL,
                           0,
                           m_contentHeight - 1,
                           UINT(client.bottom),
                           0,
                           0};
        ::SetScrollInfo(m_hWnd, SB_VERT, &info, TRUE);
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    }
    m_hook.HookWindow(m_hWnd);
    return 1;
}

bool CCWAdditionalModule::CreateSettingRow(IXMLDOMNode* item, const std::wstring& key, int x, int y, int width,
                                           int* height)
{
    // The first control that accepts its description wins, and so does the first description text,
    // even an empty one. The row is made after the loop, so the order of the two elements does not
    // matter.
    std::unique_ptr<CConfControlInf> control;
    std::wstring description;
    bool haveDescription = false;
    for (const auto& child : XmlElementChildren(item)) {
        const std::wstring name = GetXmlNodeName(child.Get());
        if (name == L"control" && !control) {
            std::wstring kind;
            GetXmlAttribute(AsPhotoElement(child.Get()).Get(), L"name", kind);
            std::unique_ptr<CConfControlInf> made = CConfControlInf::Make(kind, key, m_font);
            // A control its kind refuses is dropped; a later one may still serve.
            if (made && made->DescribeFromXml(child.Get())) {
                control = std::move(made);
            }
        } else if (name == L"description" && !haveDescription) {
            haveDescription = true;
            (void)GetXmlNodeText(child.Get(), description);
        }
    }
    if (!control) {
        fw::Trace(L"add-on page", ModuleName + L": no usable control for " + key);
        return false;
    }
    if (!control->CreateRow(this, x, y, width, description, height)) {
        return false;
    }
    m_controls.push_back(std::move(control));
    return true;
}

bool CCWAdditionalModule::CreateGroup(IXMLDOMNode* item, int x, int y, int width, int* height)
{
    *height = 0;
    const auto children = XmlElementChildren(item);
    std::wstring title;
    for (const auto& child : children) {
        if (GetXmlNodeName(child.Get()) == L"group") {
            (void)GetXmlNodeText(child.Get(), title);
            break;
        }
    }
    auto window = std::make_unique<CGroupTitleWindow>(m_font);
    int titleHeight = 0;
    // Without a group child the title is empty, and the title window is created all the same.
    if (!window->Create(title, WS_CHILD | WS_VISIBLE, x, y, width, this, 0, &titleHeight)) {
        return false;
    }
    m_titles.push_back(std::move(window));
    int total = titleHeight;
    for (const auto& child : children) {
        std::wstring key;
        if (GetXmlNodeName(child.Get()) != L"item" ||
            !GetXmlAttribute(AsPhotoElement(child.Get()).Get(), L"name", key)) {
            continue;
        }
        int rowHeight = 0;
        // Rows are indented by 9 and narrowed by 9, so their right edge stays in line with the
        // title's. A row that fails adds no height, and the next one takes its place.
        if (CreateSettingRow(child.Get(), key, x + 9, y + total, width - 9, &rowHeight)) {
            total += rowHeight;
        }
    }
    *height = total;
    return true;
}

bool CCWAdditionalModule::LoadSettings()
{
    std::wstring path;
    GetDataFilePath(path);
    // Without a data file the controls keep the state they were created with, which is not an
    // error.
    if (!FileExists(path)) {
        return true;
    }
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMElement> root;
    if (LoadDataFile(doc, root, path) == S_OK) {
        for (const auto& control : m_controls) {
            control->LoadValue(root.Get());
        }
    }
    return true;
}

bool CCWAdditionalModule::IsModified()
{
    for (const auto& control : m_controls) {
        if (control->IsModified()) {
            return true;
        }
    }
    return false;
}

bool CCWAdditionalModule::Apply()
{
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMElement> root;
    // Starts from an empty document, not from the stored file, so each control is asked to save
    // whether it was changed or not. Whatever no control writes is gone from the file after
    // saving.
    HRESULT hr = doc.Create();
    if (SUCCEEDED(hr)) {
        hr = AppendPhotoElement(doc.Get(), L"conf_data", root);
    }
    if (SUCCEEDED(hr)) {
        hr = AppendPhotoText(root.Get(), L"\r\n");
    }
    for (size_t i = 0; SUCCEEDED(hr) && i < m_controls.size(); ++i) {
        hr = m_controls[i]->SaveValue(root.Get());
    }
    std::wstring path;
    GetDataFilePath(path);
    if (FAILED(hr)) {
        fw::Trace(L"add-on page", L"the settings document cannot be made; " + path + L" stays as it was");
        return false;
    }
    // The user's file is replaced only by a complete one.
    return SaveDataFile(doc, path);
}

void CCWAdditionalModule::DrawBackground(HDC dc, int left, int top, int right, int bottom)
{
    CConfWindowInf::DrawBackground(dc, left, top, right, bottom);
    // A group title alone already counts as content, so the notice is left out even if the group
    // has no rows.
    if (!m_controls.empty() || !m_titles.empty()) {
        return;
    }
    static const wchar_t kNoItems[] = L"設定項目はありません";
    HGDIOBJ old = ::SelectObject(dc, m_font);
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(0, 0, 0));
    RECT r = {left + 5, top + 5, right, bottom};
    ::DrawTextW(dc, kNoItems, -1, &r, DT_SINGLELINE | DT_NOPREFIX);
    ::SelectObject(dc, old);
}

void CCWAdditionalModule::Scroll(int code)
{
    SCROLLINFO info = {sizeof(info), SIF_ALL};
    if (!::GetScrollInfo(m_hWnd, SB_VERT, &info)) {
        return;
    }
    const int line = LineStep();
    int position = info.nPos;
    switch (code) {
    case SB_LINEUP:
        // Compares the distance to the top with the step, so the position stops at nMin: 5 with a
        // step of 19 gives 0.
        position = position - info.nMin < line ? info.nMin : position - line;
        break;
    case SB_LINEDOWN:
        position = std::min(position + line, info.nMax);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        // Taken from SCROLLINFO, since the position in the message's wParam has only 16 bits and
        // would be cut off on very long content.
        position = info.nTrackPos;
        break;
    case SB_TOP:
        position = info.nMin;
        break;
    case SB_BOTTOM:
        position = info.nMax;
        break;
    default:
        return;
    }
    const int old = info.nPos;
    ::SetScrollPos(m_hWnd, SB_VERT, position, TRUE);
    // The bar keeps the position within what it can show.
    const int now = ::GetScrollPos(m_hWnd, SB_VERT);
    // Moves the rows by old - now: going from 0 to 19 shifts them up by 19. At either end the
    // position stays the same and nothing is scrolled.
    if (now != old) {
        ::ScrollWindowEx(m_hWnd, 0, old - now, nullptr, nullptr, nullptr, nullptr,
                         SW_SCROLLCHILDREN | SW_INVALIDATE | SW_ERASE);
    }
}

BOOL CCWAdditionalModule::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // A null lParam means the window's own scroll bar. Messages from scroll bar controls carry the
    // control's handle and go to the base class.
    if (msg == WM_VSCROLL && lParam == 0) {
        Scroll(LOWORD(wParam));
        *result = 0;
        return TRUE;
    }
    return CConfWindowInf::OnMessage(msg, wParam, lParam, result);
}
