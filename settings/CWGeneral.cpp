/*
 * Keeps the module check list and two boxes in step with where they are stored. The list and the
 * burn-in box live in the XML data file, read by LoadSettings and written by Apply; the power
 * notice box lives in the registry, read in OnInitDialog and written by SaveNotShowPSDialog, so
 * Apply and IsModified leave it out. Each list item carries a pointer to its page, whose
 * ModuleName is the text of a ./modules/sub entry. The list has to be filled before LoadSettings
 * runs, because an entry that matches no line is removed from the file.
 */
#include "CWGeneral.h"

#include "base/FileUtil.h"
#include "base/RegistryUtil.h"
#include "base/XmlDoc.h"
#include "framework/Result.h"
#include "framework/Trace.h"
#include "framework/WinApp.h"
#include "modules/photo/PhotoXml.h"

#include <algorithm>

const wchar_t kOrvelKey[] = L"SOFTWARE\\Norvane Corporation\\Orvel";
const wchar_t kNotShowPSDialog[] = L"NotShowPSDialog";

namespace {

constexpr int kModuleList = 1001;
constexpr int kUpButton = 1002;
constexpr int kDownButton = 1003;
constexpr int kBurnInBox = 1016;
constexpr int kPowerNoticeBox = 1049;

// The document's element of that name directly below the root, made (appended) when it is missing.
HRESULT ChildElement(IXMLDOMElement* root, const wchar_t* name, fw::ComPtr<IXMLDOMNode>& node)
{
    HRESULT hr = SelectXmlNode(root, std::wstring(L"./") + name, node);
    // S_FALSE means the search worked and found nothing, which is the one case that makes the
    // element; S_OK and errors go straight back.
    if (hr != S_FALSE) {
        return hr;
    }
    fw::ComPtr<IXMLDOMElement> made;
    RETURN_IF_FAILED(AppendPhotoElement(root, name, made));
    node.Reset();
    return made->QueryInterface(kIidXmlDomNode, node.PutVoid());
}

} // namespace

CCWGeneral::CCWGeneral(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font)
    : CConfWindowInf(kGeneralTemplate, pageList, okButton, font)
{
    Kind = 0;
    Name = fw::LoadResString(kGeneralName);
    Description = fw::LoadResString(kGeneralDescription);
}

std::wstring CCWGeneral::ModuleNameOf(const CConfCheckListItem* item)
{
    // Value holds the page's address, so the page must still exist when this is called. A null
    // item or page gives an empty name.
    const auto* page = item ? reinterpret_cast<const CConfWindowInf*>(item->Value) : nullptr;
    return page ? page->ModuleName : std::wstring();
}

BOOL CCWGeneral::OnInitDialog()
{
    CConfWindowInf::OnInitDialog();
    m_modules.Attach(kModuleList, this);
    m_burnIn.SubclassDlgItem(kBurnInBox, this);
    m_powerNotice.SubclassDlgItem(kPowerNoticeBox, this);
    // The order of the modules is not edited here: Up and Down stay hidden and out of the focus chain.
    for (int id : {kUpButton, kDownButton}) {
        ::ShowWindow(GetDlgItem(id), SW_HIDE);
    }
    DWORD notShow = 0;
    // The value says "do not show" and the box says "show": 1 clears the box, while 0 or a missing
    // value checks it.
    const bool read = GetRegDword(HKEY_CURRENT_USER, kOrvelKey, kNotShowPSDialog, notShow);
    ::SendMessageW(m_powerNotice.GetSafeHwnd(), BM_SETCHECK, read && notShow != 0 ? BST_UNCHECKED : BST_CHECKED, 0);
    m_focusChain.Add(&m_modules);
    m_focusChain.Add(&m_burnIn);
    m_focusChain.Add(&m_powerNotice);
    return TRUE;
}

bool CCWGeneral::BurnInChecked() const
{
    return ::SendMessageW(m_burnIn.GetSafeHwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CCWGeneral::SaveNotShowPSDialog()
{
    const bool shown = ::SendMessageW(m_powerNotice.GetSafeHwnd(), BM_GETCHECK, 0, 0) == BST_CHECKED;
    const LONG error = SetRegDword(HKEY_CURRENT_USER, kOrvelKey, kNotShowPSDialog, shown ? 0 : 1);
    if (error != ERROR_SUCCESS) {
        fw::Trace(L"general page", L"NotShowPSDialog not written: error " + std::to_wstring(error));
    }
}

bool CCWGeneral::LoadSettings()
{
    if (!m_hWnd) {
        return false;
    }
    // Emptied before the document is loaded, so items from an earlier load do not outlast a failed
    // one.
    m_loadedChecked.clear();
    std::wstring path;
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMElement> root;
    if (LoadDataFile(doc, root, path) != S_OK) {
        return false;
    }
    std::wstring saving;
    fw::ComPtr<IXMLDOMNode> savingNode;
    if (SelectXmlNode(root.Get(), L"./screensaving", savingNode) != S_OK) {
        return false;
    }
    (void)GetXmlNodeText(savingNode.Get(), saving);
    // Only the exact text true checks the box; a text that cannot be read stays empty and clears
    // it.
    m_loadedBurnIn = saving == L"true";
    ::SendMessageW(m_burnIn.GetSafeHwnd(), BM_SETCHECK, m_loadedBurnIn ? BST_CHECKED : BST_UNCHECKED, 0);

    fw::ComPtr<IXMLDOMNode> modules;
    fw::ComPtr<IXMLDOMNodeList> subs;
    // Both elements are required here, unlike in Apply, which makes the missing ones.
    if (SelectXmlNode(root.Get(), L"./modules", modules) != S_OK ||
        FAILED(SelectXmlNodes(root.Get(), L"./modules/sub", subs)) || !subs) {
        return false;
    }
    long count = 0;
    subs->get_length(&count);
    const int lines = m_modules.GetCount();
    for (long i = 0; i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> sub;
        std::wstring name;
        if (FAILED(subs->get_item(i, sub.Put())) || !sub || FAILED(GetXmlNodeText(sub.Get(), name))) {
            continue;
        }
        bool matched = false;
        for (int line = 0; line < lines; ++line) {
            CConfCheckListItem* item = m_modules.ItemAt(line);
            // Only a line still unchecked can match, so the lines must start out cleared. With A,
            // A, B in the file and one line for each name, the first A checks its line, and the
            // second A finds none left and is dropped like an unknown name.
            if (item && !item->Checked && ModuleNameOf(item) == name) {
                item->Checked = 1;
                m_loadedChecked.push_back(item);
                matched = true;
            }
        }
        if (!matched) {
            // A module that no longer exists is dropped.
            fw::ComPtr<IXMLDOMNode> removed;
            fw::ComPtr<IXMLDOMNode> parent;
            if (SUCCEEDED(sub->get_parentNode(parent.Put())) && parent) {
                (void)parent->removeChild(sub.Get(), removed.Put());
            }
        }
    }
    ::InvalidateRect(m_modules.GetSafeHwnd(), nullptr, TRUE);
    // Written even when nothing was dropped. A failure is only traced, since the page already
    // shows what was read.
    if (!SaveDataFile(doc, path)) {
        fw::Trace(L"general page", L"the module list was not written back: " + path);
    }
    return true;
}

bool CCWGeneral::IsModified()
{
    const int lines = m_modules.GetCount();
    for (int line = 0; line < lines; ++line) {
        const CConfCheckListItem* item = m_modules.ItemAt(line);
        if (!item) {
            continue;
        }
        // Items are compared by address, so the list must still hold the same objects as at load
        // time. A line checked and cleared again counts as unchanged.
        const bool wasChecked =
            std::find(m_loadedChecked.begin(), m_loadedChecked.end(), item) != m_loadedChecked.end();
        if ((item->Checked != 0) != wasChecked) {
            return true;
        }
    }
    return BurnInChecked() != m_loadedBurnIn;
}

bool CCWGeneral::Apply()
{
    if (!m_hWnd) {
        return false;
    }
    std::wstring path;
    GetDataFilePath(path);
    if (path.empty()) {
        fw::Trace(L"general page", L"no Modules folder: the settings are not written");
        return false;
    }
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMElement> root;
    if (LoadDataFile(doc, root, path) != S_OK) {
        // A file that does not load gets a new document of the page's own settings.
        fw::ComPtr<IXMLDOMElement> made;
        if (FAILED(doc.Create()) || FAILED(AppendPhotoElement(doc.Get(), L"conf_data", made))) {
            fw::Trace(L"general page", L"no document for " + path);
            return false;
        }
        root = std::move(made);
    }
    fw::ComPtr<IXMLDOMNode> saving;
    fw::ComPtr<IXMLDOMNode> modules;
    // A document just made has only its root, so both elements are created as needed.
    if (FAILED(ChildElement(root.Get(), L"screensaving", saving)) ||
        FAILED(ChildElement(root.Get(), L"modules", modules)) ||
        FAILED(SetXmlNodeText(saving.Get(), BurnInChecked() ? L"true" : L"false"))) {
        fw::Trace(L"general page", L"the document cannot be completed: " + path);
        return false;
    }
    // Only the differences are applied. With A and B in the file and A and C checked but B not, A
    // stays, B is removed and C is appended, which gives A, C.
    const int lines = m_modules.GetCount();
    for (int line = 0; line < lines; ++line) {
        const CConfCheckListItem* item = m_modules.ItemAt(line);
        if (!item) {
            continue;
        }
        const std::wstring name = ModuleNameOf(item);
        // Selected again for each line, because the line before may have added or removed an
        // entry.
        fw::ComPtr<IXMLDOMNodeList> subs;
        fw::ComPtr<IXMLDOMNode> found;
        if (SUCCEEDED(SelectXmlNodes(root.Get(), L"./modules/sub", subs)) && subs) {
            long count = 0;
            subs->get_length(&count);
            for (long i = 0; i < count && !found; ++i) {
                fw::ComPtr<IXMLDOMNode> sub;
                std::wstring text;
                if (SUCCEEDED(subs->get_item(i, sub.Put())) && sub && SUCCEEDED(GetXmlNodeText(sub.Get(), text)) &&
                    text == name) {
                    found = sub;
                }
            }
        }
        if (item->Checked && !found) {
            fw::ComPtr<IXMLDOMElement> sub;
            // Returning here skips SaveDataFile, so the entries already changed in the document
            // are not stored.
            if (FAILED(AppendPhotoElement(modules.Get(), L"sub", sub)) || FAILED(SetXmlNodeText(sub.Get(), name))) {
                fw::Trace(L"general page", L"the module cannot be switched on: " + name);
                return false;
            }
        } else if (!item->Checked && found) {
            fw::ComPtr<IXMLDOMNode> parent;
            fw::ComPtr<IXMLDOMNode> removed;
            if (SUCCEEDED(found->get_parentNode(parent.Put())) && parent) {
                (void)parent->removeChild(found.Get(), removed.Put());
            }
        }
    }
    return SaveDataFile(doc, path);
}
