#include "DataFileCommands.h"

#include "base/DataFolders.h"
#include "base/FileUtil.h"
#include "base/NamedMutexGuard.h"
#include "base/PathInsideFolder.h"
#include "base/XmlDoc.h"
#include "framework/Handles.h"
#include "framework/Trace.h"

namespace {

constexpr const wchar_t* kContext = L"datafile";

void TraceRefused(const std::wstring& command, const std::wstring& name, const wchar_t* reason)
{
    fw::Trace(kContext, command + L" " + name + L" not written: " + reason);
}

// Another process that keeps a per-file mutex must not hang the board: the waits are bounded.
const DWORD kFileLockWaitMs = 30000;

void ReplaceAll(std::wstring& text, wchar_t from, wchar_t to)
{
    for (wchar_t& c : text) {
        if (c == from) {
            c = to;
        }
    }
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Mutex names are paths with "/" for "\", without leading blanks and slashes.
std::wstring FileMutexName(std::wstring name)
{
    ReplaceAll(name, L'\\', L'/');
    size_t first = name.find_first_not_of(L" /");
    return first == std::wstring::npos ? std::wstring() : name.substr(first);
}

// Saves beside the target first and replaces it only once the new file is complete, so that a failed save
// leaves the user's file as it was. `trimmed` writes line feeds and nothing after the last line end.
bool SaveReplacing(const CXmlDoc& doc, const std::wstring& path, bool trimmed)
{
    return ReplaceFileSafely(path, L"sav", [&](const std::wstring& temp) {
        return SUCCEEDED(doc.Save(temp)) && (!trimmed || RewriteFileTrimmed(temp, L"\n", L""));
    });
}

const wchar_t* LockRefusal(const CNamedMutexGuard& lock)
{
    return lock.Result() == MutexWaitResult::kTimedOut ? L"its mutex was not free within the bound"
                                                       : L"its mutex could not be had";
}

} // namespace

CDataFileCommands::CDataFileCommands(IModuleHost& host) : m_host(host) {}

void CDataFileCommands::SaveXmlFile(const std::wstring& command, const std::wstring& args)
{
    std::wstring rest = command.substr(kSavePrefixLength);
    std::wstring module = rest;
    std::wstring file = L"\\data.xml";
    size_t colon = rest.find(L':');
    if (colon != std::wstring::npos) {
        module = rest.substr(0, colon);
        file = rest.substr(colon + 1);
    }
    const wchar_t* kCommand = L"saveXMLFile";
    std::wstring folder = GetModuleDataFolder(true, module);
    std::wstring path = HasParentOrStreamPart(file) ? std::wstring() : PathInsideFolder(folder + L"\\" + file, folder);
    if (path.empty()) {
        TraceRefused(kCommand, rest, L"no module folder, or a file name that leaves it");
        return;
    }
    CNamedMutexGuard lock(FileMutexName(module + L"/" + file), kFileLockWaitMs);
    if (!lock.Held()) {
        TraceRefused(kCommand, rest, LockRefusal(lock));
        return;
    }
    CXmlDoc doc;
    HRESULT hr = doc.Create(XmlDocOptions{false, true, true});
    if (SUCCEEDED(hr)) {
        hr = doc.LoadXml(args);
    }
    if (FAILED(hr)) {
        // The parser's reason is in the trace before this line; the user's file is left as it was.
        TraceRefused(kCommand, rest,
                     (L"the document of " + std::to_wstring(args.size()) + L" characters does not load").c_str());
        return;
    }
    if (!SaveReplacing(doc, path, true)) {
        TraceRefused(kCommand, rest, L"the safe replace failed");
    }
}

void CDataFileCommands::ModifyXmlFile(IXMLDOMNode* arg)
{
    std::wstring module;
    const wchar_t* kCommand = L"modifyXMLFile";
    if (!SelectXmlText(arg, L"./module/text()", module)) {
        TraceRefused(kCommand, std::wstring(), L"no module named");
        return;
    }
    std::wstring folder = GetModuleDataFolder(true, module);
    if (folder.empty()) {
        TraceRefused(kCommand, module, L"no module folder");
        return;
    }
    std::wstring file;
    std::wstring named = folder + L"\\data.xml";
    if (SelectXmlText(arg, L"./file/text()", file)) {
        named = folder + L"\\" + file;
    }
    const std::wstring path = HasParentOrStreamPart(file) ? std::wstring() : PathInsideFolder(named, folder);
    if (path.empty()) {
        TraceRefused(kCommand, named, L"the file lies outside its module folder");
        return;
    }
    // Other programs name the lock after the path as it was given.
    CNamedMutexGuard lock(FileMutexName(named), kFileLockWaitMs);
    if (!lock.Held()) {
        TraceRefused(kCommand, path, LockRefusal(lock));
        return;
    }
    CXmlDoc doc;
    if (FAILED(doc.Create()) || FAILED(doc.LoadFile(path))) {
        TraceRefused(kCommand, path, L"the file does not load");
        return;
    }
    fw::ComPtr<IXMLDOMNodeList> items;
    if (FAILED(SelectXmlNodes(arg, L"./data", items))) {
        TraceRefused(kCommand, path, L"the request does not select its data");
        return;
    }
    long count = 0;
    if (items && SUCCEEDED(items->get_length(&count))) {
        for (long i = 0; i < count; ++i) {
            fw::ComPtr<IXMLDOMNode> item;
            fw::ComPtr<IXMLDOMNode> where;
            fw::ComPtr<IXMLDOMNode> value;
            if (items->get_item(i, item.Put()) != S_OK || SelectXmlNode(item.Get(), L"./path", where) != S_OK ||
                SelectXmlNode(item.Get(), L"./value", value) != S_OK) {
                continue;
            }
            std::wstring xpath;
            std::wstring text;
            fw::ComPtr<IXMLDOMNode> target;
            if (SUCCEEDED(GetXmlNodeText(where.Get(), xpath)) && SUCCEEDED(GetXmlNodeText(value.Get(), text)) &&
                SelectXmlNode(doc.Get(), xpath, target) == S_OK && target) {
                fw::TraceIfFailed(SetXmlNodeText(target.Get(), text), kContext, L"modifyXMLFile of " + xpath);
            } else {
                // An item that names no node is skipped; the trace says which.
                fw::Trace(kContext, L"modifyXMLFile " + path + L": item " + std::to_wstring(i) + L" names no node");
            }
        }
    }
    if (!SaveReplacing(doc, path, false)) {
        TraceRefused(kCommand, path, L"the safe replace failed");
    }
}

bool CDataFileCommands::RestoreSetting(const std::wstring& target, IXMLDOMNode* arg)
{
    std::wstring folder;
    if (!SelectXmlText(arg, L"./folder/text()", folder)) {
        return true;
    }
    ReplaceAll(folder, L'/', L'\\');
    if (!folder.empty() && folder.back() == L'\\') {
        folder.pop_back();
    }
    bool ok = RestoreDataFile(folder + L"\\data.xml");
    ReplyRestored(target, arg, L"onSettingRestored", ok);
    // A second restore of one folder means that the restored file did not help either.
    if (!ok || folder == m_lastSettingFolder) {
        return false;
    }
    m_lastSettingFolder = folder;
    return true;
}

bool CDataFileCommands::RestoreLocale(const std::wstring& target, IXMLDOMNode* arg)
{
    std::wstring folder;
    if (!SelectXmlText(arg, L"./folder/text()", folder)) {
        return true;
    }
    ReplaceAll(folder, L'/', L'\\');
    if (StartsWith(folder, L".\\")) {
        folder.erase(0, 2);
    }
    std::wstring common;
    if (!GetCommonModulesFolder(common)) {
        return true;
    }
    bool ok = true;
    bool found = false;
    WIN32_FIND_DATAW data = {};
    fw::UniqueFind find(::FindFirstFileW((common + L"\\" + folder + L"\\locale\\*.xml").c_str(), &data));
    if (find) {
        do {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                continue;
            }
            found = true;
            if (!RestoreDataFile(folder + L"\\locale\\" + data.cFileName)) {
                ok = false;
            }
        } while (::FindNextFileW(find.get(), &data));
    }
    ok = ok && found;
    ReplyRestored(target, arg, L"onLocaleRestored", ok);
    if (!ok || folder == m_lastLocaleFolder) {
        return false;
    }
    m_lastLocaleFolder = folder;
    return true;
}

void CDataFileCommands::ReplyRestored(const std::wstring& target, IXMLDOMNode* arg, const wchar_t* label, bool ok)
{
    const wchar_t* result = ok ? L"true" : L"false";
    m_host.CallFlash(target, label, result);
    fw::ComPtr<IXMLDOMNodeList> paths;
    long count = 0;
    if (SelectXmlNodes(arg, L"./path/text()", paths) != S_OK || !paths || FAILED(paths->get_length(&count))) {
        return;
    }
    for (long i = 0; i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> path;
        std::wstring other;
        if (paths->get_item(i, path.Put()) == S_OK && SUCCEEDED(GetXmlNodeText(path.Get(), other))) {
            m_host.CallFlash(other, label, result);
        }
    }
}

bool CDataFileCommands::RestoreDataFile(const std::wstring& relativePath)
{
    std::wstring relative = relativePath;
    ReplaceAll(relative, L'/', L'\\');
    if (StartsWith(relative, L".\\")) {
        relative.erase(0, 2);
    }
    if (StartsWith(relative, L"\\")) {
        relative.erase(0, 1);
    }
    size_t slash = relative.rfind(L'\\');
    auto refuse = [&relative](const wchar_t* reason) {
        fw::Trace(kContext, L"restore of " + relative + L" failed: " + reason);
        return false;
    };
    if (slash == std::wstring::npos || slash == 0) {
        return refuse(L"no module folder named");
    }
    std::wstring folder = GetModuleDataFolder(true, relative.substr(0, slash));
    if (folder.empty()) {
        return refuse(L"no user folder for the module");
    }
    std::wstring destination = folder + L"\\" + relative.substr(slash + 1);
    std::wstring common;
    if (!GetCommonModulesFolder(common)) {
        return refuse(L"no common Modules folder");
    }
    std::wstring source = PathInsideFolder(common + L"\\" + relative, common);
    if (source.empty()) {
        return refuse(L"the source lies outside the common Modules folder");
    }
    CXmlDoc check;
    if (FAILED(check.Create(XmlDocOptions{false, true, true})) || FAILED(check.LoadFile(source))) {
        return refuse(L"the installed copy does not load");
    }
    if (!CopyFileReplace(destination, source, 1)) {
        return refuse(L"the copy failed");
    }
    return true;
}
