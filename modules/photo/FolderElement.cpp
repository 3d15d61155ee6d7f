/*
 * Holds a folder's pictures and keeps them in step with the disk and with the photo document.
 * ReadXml and MergeXml fill m_files from the node's file children, Prepare brings the list up to
 * date with the files found on disk, and WriteXml puts it back under a folder element. During
 * Prepare the old entries are moved from list to list rather than rebuilt, so a picture that is
 * still there keeps the copy it already has.
 */
#include "FolderElement.h"

#include "PhotoXml.h"
#include "base/XmlDoc.h"

#include <algorithm>

namespace {

bool Stopped(const StopFlag* stop)
{
    return stop && stop->load(std::memory_order_relaxed) != 0;
}

// The first file (no folder, no dot entry) of the search, with its full path.
bool FirstFile(const std::wstring& folder, const wchar_t* mask, std::wstring& path)
{
    // path is written only on a hit, so a failed search leaves the caller's value as it was.
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((folder + mask).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return false;
    }
    bool any = false;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && wcscmp(found.cFileName, L".") != 0 &&
            wcscmp(found.cFileName, L"..") != 0) {
            path = folder + L"\\" + found.cFileName;
            any = true;
        }
    } while (!any && ::FindNextFileW(search, &found));
    ::FindClose(search);
    return any;
}

} // namespace

// The text nodes are only line breaks and tabs. A failing step ends the method at once and leaves
// the half-built element under parent.
HRESULT CFolderElement::WriteXml(IXMLDOMNode* parent) const
{
    fw::ComPtr<IXMLDOMElement> element;
    HRESULT hr = AppendPhotoElement(parent, L"folder", element);
    if (FAILED(hr) || FAILED(hr = SetXmlAttribute(element.Get(), L"path", m_strPath)) ||
        FAILED(hr = AppendPhotoText(element.Get(), L"\r\n"))) {
        return hr;
    }
    for (const auto& file : m_files) {
        if (FAILED(hr = AppendPhotoText(element.Get(), L"\t\t\t\t")) || FAILED(hr = file->WriteXml(element.Get())) ||
            FAILED(hr = AppendPhotoText(element.Get(), L"\r\n"))) {
            return hr;
        }
    }
    return AppendPhotoText(element.Get(), L"\t\t\t");
}

// Replaces the list rather than adding to it. Entries whose ReadXml gives 0 are left out, and when
// the file nodes cannot be selected the list stays empty.
void CFolderElement::ReadFiles(IXMLDOMNode* node)
{
    DeleteFiles();
    fw::ComPtr<IXMLDOMNodeList> nodes;
    long count = 0;
    if (SelectXmlNodes(node, L"./file", nodes) != S_OK || FAILED(nodes->get_length(&count))) {
        return;
    }
    for (long i = 0; i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> child;
        auto file = std::make_unique<CFileElement>();
        if (nodes->get_item(i, child.Put()) == S_OK && file->ReadXml(child.Get()) == 1) {
            m_files.push_back(std::move(file));
        }
    }
}

int CFolderElement::ReadXml(IXMLDOMNode* node)
{
    m_bRead = 1;
    DeleteFiles();
    if (!GetXmlAttribute(AsPhotoElement(node).Get(), L"path", m_strPath)) {
        return 0;
    }
    ReadFiles(node);
    return 1;
}

int CFolderElement::MergeXml(IXMLDOMNode* node)
{
    ReadFiles(node);
    return 1;
}

// The order sets the preference: JPEG first, then GIF, then PNG, the last two only when their flag
// is set. The first hit ends the chain.
bool CFolderElement::GetPreviewPath(std::wstring& path, const PhotoExtraFormats& formats) const
{
    path.clear();
    if (!FirstFile(m_strPath, L"/*.jpg", path) && !FirstFile(m_strPath, L"/*.jpeg", path) &&
        !(formats.gif && FirstFile(m_strPath, L"/*.gif", path))) {
        (void)(formats.png && FirstFile(m_strPath, L"/*.png", path));
    }
    return !path.empty();
}

void CFolderElement::CollectCacheFiles(std::vector<std::wstring>& files) const
{
    for (const auto& file : m_files) {
        file->CollectCacheFiles(files);
    }
}

void CFolderElement::DeleteCacheFiles()
{
    for (const auto& file : m_files) {
        file->DeleteCacheFiles();
    }
}

// The type test keeps a picture from being paired with a folder of the same path.
bool CFolderElement::IsSameItem(const CPhotoContentElement& other) const
{
    return dynamic_cast<const CFolderElement*>(&other) && SamePhotoPath(m_strPath, other.m_strPath);
}

CFileElement* CFolderElement::FindFileByName(const std::wstring& name) const
{
    for (const auto& file : m_files) {
        if (file && file->HasFileName(name)) {
            return file.get();
        }
    }
    return nullptr;
}

void CFolderElement::Prepare(const StopFlag* stop, CPhotoData& data)
{
    // A folder on a drive or share that is away for now is not reached: its pictures and copies stay.
    if (!PhotoVolumeAvailable(m_strPath)) {
        return;
    }
    std::vector<std::unique_ptr<CFileElement>> found;
    std::vector<std::unique_ptr<CFileElement>> old = std::move(m_files);
    m_files.clear();
    // GIF and PNG pictures are not collected, whatever the document's formats say.
    ScanMask(L"/*.jpg", found, old, stop, data);
    ScanMask(L"/*.jpeg", found, old, stop, data);
    // Read once, after both scans, so all leftovers meet the same fate even if the flag is raised
    // during the loop.
    const bool stopped = Stopped(stop);
    for (auto& gone : old) {
        // An empty slot is an entry that ScanMask moved to found.
        if (!gone) {
            continue;
        }
        if (stopped) {
            // Not reached by a stopped scan: kept as it was.
            found.push_back(std::move(gone));
        } else {
            gone->DeleteCacheFiles();
        }
    }
    m_files = std::move(found);
}

void CFolderElement::ScanMask(const wchar_t* mask, std::vector<std::unique_ptr<CFileElement>>& found,
                              std::vector<std::unique_ptr<CFileElement>>& old, const StopFlag* stop, CPhotoData& data)
{
    if (Stopped(stop)) {
        return;
    }
    WIN32_FIND_DATAW entry;
    HANDLE search = ::FindFirstFileW((m_strPath + mask).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return;
    }
    do {
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || wcscmp(entry.cFileName, L".") == 0 ||
            wcscmp(entry.cFileName, L"..") == 0) {
            // In a do-while this goes to the condition, so the search still advances.
            continue;
        }
        // Slots emptied by an earlier match are null and must be skipped before HasFileName is
        // called.
        auto known = std::find_if(old.begin(), old.end(), [&](const std::unique_ptr<CFileElement>& f) {
            return f && f->HasFileName(entry.cFileName);
        });
        std::unique_ptr<CFileElement> file;
        if (known != old.end()) {
            file = std::move(*known);
        } else {
            file = std::make_unique<CFileElement>(m_strPath + L"\\" + entry.cFileName);
        }
        // An entry whose m_pSource is set comes back at once, so only new or unsettled pictures
        // cost time.
        file->Prepare(stop, data);
        found.push_back(std::move(file));
    } while (!Stopped(stop) && ::FindNextFileW(search, &entry));
    ::FindClose(search);
}
