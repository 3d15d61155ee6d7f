/*
 * Maps MIME types to extensions read from an XML list, and reserves download names by creating
 * empty files. Load supplies both the entries and the folder, so CreateUniqueFile fails until it
 * has run. Inside the process m_lock guards the list and the folder; between processes a named
 * mutex puts the reservations in order. XML parsing and file creation run outside m_lock.
 */
#include "FileName.h"

#include <atomic>
#include <cwchar>

#include "DataFolders.h"
#include "NamedMutexGuard.h"
#include "XmlDoc.h"
#include "framework/Handles.h"
#include "TextCompare.h"

namespace {

// The settings program and other copies of the board reserve names in the same folder.
constexpr wchar_t kReservationMutex[] = L"NqwhQhou532872627Vzmju";
// A reservation holds the mutex for a few file operations; a holder that keeps it for a minute hangs, and
// the board must not hang with it.
constexpr DWORD kReservationWaitMs = 60000;

constexpr wchar_t kListFile[] = L"ftlist.xml";
constexpr wchar_t kNamePrefix[] = L"PI";
// A power of two, so that masking with kCounterRange - 1 wraps the counter from FFFF to 0.
constexpr DWORD kCounterRange = 0x10000;

std::mutex g_hookLock;
std::wstring g_listFolder;
std::atomic<testhooks::TickCountFn> g_tickSource{nullptr};

std::wstring ListPath()
{
    {
        std::lock_guard<std::mutex> guard(g_hookLock);
        if (!g_listFolder.empty()) {
            return g_listFolder + L"\\" + kListFile;
        }
    }
    std::wstring path;
    GetProgramFolderPath(kListFile, path);
    return path;
}

DWORD TickCount()
{
    testhooks::TickCountFn source = g_tickSource.load();
    return source ? source() : ::GetTickCount();
}

bool PathExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Creates the missing levels of the folder from the top down; true when the folder exists at the end.
bool MakeFolderPath(const std::wstring& folder)
{
    if (PathExists(folder)) {
        return true;
    }
    // Drive letters and UNC server names are no levels to create: start behind them.
    size_t start = 0;
    if (folder.size() >= 2 && folder[1] == L':') {
        // In "C:\a\b" the scan from index 3 passes over "C:\", finds the backslash at index 4 and
        // makes "C:\a"; the last statement makes the full path.
        start = 3;
    } else if (folder.compare(0, 2, L"\\\\") == 0) {
        size_t server = folder.find(L'\\', 2);
        start = server == std::wstring::npos ? folder.size() : folder.find(L'\\', server + 1);
    }
    size_t pos = start;
    while ((pos = folder.find(L'\\', pos)) != std::wstring::npos) {
        // A doubled backslash would only name the same level again. The result of each single
        // level is not looked at, since a level that exists fails as well; the final call decides.
        if (pos > 0 && folder[pos - 1] != L'\\') {
            ::CreateDirectoryW(folder.substr(0, pos).c_str(), nullptr);
        }
        ++pos;
    }
    return ::CreateDirectoryW(folder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS;
}

std::wstring CandidatePath(const std::wstring& folder, DWORD counter, const std::wstring& extension)
{
    wchar_t name[16];
    // The counter has no leading zeros: 0x1A with "jpg" gives "PI1A.jpg". With at most four digits
    // the name fits the buffer.
    std::swprintf(name, sizeof(name) / sizeof(name[0]), L"%ls%X.", kNamePrefix, static_cast<unsigned>(counter));
    return folder + L"\\" + name + extension;
}

bool CreateEmptyFile(const std::wstring& path)
{
    // CREATE_NEW: a file made meanwhile by someone outside the mutex is never truncated.
    fw::UniqueHandle file(
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    file.reset();
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_ARCHIVE);
    return true;
}

} // namespace

CFileName& CFileName::Instance()
{
    static CFileName instance;
    return instance;
}

void CFileName::Load(const std::wstring& folder)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // A filled list also fixes the folder: a later call with another folder changes nothing.
        if (!m_entries.empty()) {
            return;
        }
        m_folder = folder;
    }
    // The folder is already kept at this point, even if reading fails below; the list then stays
    // empty and CreateUniqueFile finds no extension.
    CXmlDoc doc;
    if (doc.LoadFile(ListPath()) != S_OK) {
        return;
    }
    fw::ComPtr<IXMLDOMNodeList> nodes;
    if (SelectXmlNodes(doc.Get(), L"/fileExtList/fileExt", nodes) != S_OK) {
        return;
    }
    std::vector<CFileExt> entries;
    fw::ComPtr<IXMLDOMNode> node;
    while (nodes->nextNode(node.Put()) == S_OK && node) {
        CFileExt entry;
        // An unusable entry is passed over alone, so the rest of the list still loads.
        if (FAILED(GetXmlNodeText(node.Get(), entry.extension)) || entry.extension.size() != 3) {
            continue;
        }
        fw::ComPtr<IXMLDOMElement> element;
        if (FAILED(node.As(kIidXmlDomElement, element)) || !GetXmlAttribute(element.Get(), L"type", entry.type)) {
            continue;
        }
        entries.push_back(std::move(entry));
    }
    std::lock_guard<std::mutex> guard(m_lock);
    // Another thread may have filled the list while this one was parsing; the first result stays.
    if (m_entries.empty()) {
        m_entries = std::move(entries);
    }
}

std::wstring CFileName::GetExtension(const std::wstring& type) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const CFileExt& entry : m_entries) {
        if (EqualsNoCase(entry.type, type)) {
            return entry.extension;
        }
    }
    return std::wstring();
}

std::wstring CFileName::GetType(const std::wstring& extension) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const CFileExt& entry : m_entries) {
        if (EqualsNoCase(entry.extension, extension)) {
            return entry.type;
        }
    }
    return std::wstring();
}

void CFileName::GetExtensions(fw::CStringList& list) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    for (const CFileExt& entry : m_entries) {
        bool known = false;
        // Several types can share an extension, and the caller's list may already hold some, so
        // each is looked up before it is added.
        for (const std::wstring& held : list) {
            if (held == entry.extension) {
                known = true;
                break;
            }
        }
        if (!known) {
            list.AddTail(entry.extension);
        }
    }
}

bool CFileName::CreateUniqueFile(const std::wstring& type, std::wstring& path)
{
    // Held until the function returns, so the check for a free name and the creation of its file
    // are one step for other holders of the mutex.
    CNamedMutexGuard lock(kReservationMutex, kReservationWaitMs);
    if (!lock.Held()) {
        return false;
    }
    std::wstring folder;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Copied in a short scope because GetExtension below takes m_lock itself, and a std::mutex
        // must not be locked twice by one thread.
        folder = m_folder;
    }
    // Without a folder the names would land in the drive's root.
    if (folder.empty() || !MakeFolderPath(folder)) {
        return false;
    }
    std::wstring extension = GetExtension(type);
    if (extension.empty()) {
        return false;
    }
    // The low 16 bits of the tick choose the first name: 0x12345678 starts at 5678. Calls at
    // different times so tend to start at different names.
    const DWORD first = TickCount() & (kCounterRange - 1);
    DWORD counter = first;
    do {
        path = CandidatePath(folder, counter, extension);
        // When creation fails, for instance because the name was taken since the check, the search
        // goes on with the next number.
        if (!PathExists(path) && CreateEmptyFile(path)) {
            return true;
        }
        // Counting wraps past FFFF and ends on returning to the first number, so each name is
        // tried once.
        counter = (counter + 1) & (kCounterRange - 1);
    } while (counter != first);
    return false;
}

namespace testhooks {

void SetFileTypeListFolder(const std::wstring& folder)
{
    std::lock_guard<std::mutex> guard(g_hookLock);
    g_listFolder = folder;
}

void SetUniqueNameTickSource(TickCountFn source)
{
    g_tickSource.store(source);
}

} // namespace testhooks
