/*
 * Turns the relative folder paths of a photo document into full paths below the given
 * application-data folder. The named lock is taken first and held until the function returns, so
 * loading, editing and saving are one unit for everyone who takes that lock. The edits stay in
 * memory until the walk over the folder elements has ended, and a failed attribute write therefore
 * leaves the file as it was.
 */
#include "PhotoDataSetup.h"

#include "base/FileUtil.h"
#include "base/NamedMutexGuard.h"
#include "base/PathInsideFolder.h"
#include "base/XmlDoc.h"
#include "framework/Trace.h"
#include "modules/photo/PhotoData.h"
#include "modules/photo/PhotoXml.h"

#include <shlwapi.h>

namespace {

constexpr const wchar_t* kTrace = L"photo set-up";
// The board holds the lock only around a read or a save of the document.
constexpr DWORD kLockWaitMs = 30000;

bool IsElementNamed(IXMLDOMNode* node, const wchar_t* name)
{
    fw::ScopedBstr nodeName;
    return AsPhotoElement(node) && SUCCEEDED(node->get_nodeName(nodeName.Put())) && nodeName.Get() &&
           ::lstrcmpW(nodeName.Get(), name) == 0;
}

// The folder's path made full, or empty when it stays as it is.
std::wstring PreparedFolderPath(const std::wstring& path, const std::wstring& commonAppData)
{
    // `Photos\A` gets past the path tests, while `C:\Photos` and `\Photos` stop here. The empty
    // answer tells the caller to keep the stored text.
    if (path.empty() || !::PathIsRelativeW(path.c_str()) || path[0] == L'\\' || path[0] == L'/' ||
        HasParentOrStreamPart(path)) {
        return std::wstring();
    }
    return PathInsideFolder(commonAppData + L"\\" + path, commonAppData);
}

} // namespace

bool PreparePhotoDataFile(const std::wstring& dataFile, const std::wstring& commonAppData)
{
    if (commonAppData.empty()) {
        return false;
    }
    CNamedMutexGuard lock(kPhotoDataMutexName, kLockWaitMs);
    if (!lock.Held()) {
        fw::Trace(kTrace, L"photo data lock not taken: " + dataFile);
        return false;
    }
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMNode> contents;
    if (!FileExists(dataFile) || doc.LoadFile(dataFile) != S_OK ||
        SelectXmlNode(doc.Get(), L"./conf_data/main/contents", contents) != S_OK) {
        return false;
    }
    bool changed = false;
    fw::ComPtr<IXMLDOMNode> child;
    (void)contents->get_firstChild(child.Put());
    while (child) {
        if (IsElementNamed(child.Get(), L"folder")) {
            const fw::ComPtr<IXMLDOMElement> folder = AsPhotoElement(child.Get());
            std::wstring path;
            (void)GetXmlAttribute(folder.Get(), L"path", path);
            const std::wstring prepared = PreparedFolderPath(path, commonAppData);
            if (!prepared.empty()) {
                if (FAILED(SetXmlAttribute(folder.Get(), L"path", prepared))) {
                    return false;
                }
                changed = true;
            } else if (!path.empty() && ::PathIsRelativeW(path.c_str())) {
                fw::Trace(kTrace, L"folder left as it is: " + path);
            }
        }
        // The walk changes attributes only, so the sibling links stay valid; a null sibling ends
        // the loop.
        fw::ComPtr<IXMLDOMNode> next;
        (void)child->get_nextSibling(next.Put());
        child = next;
    }
    if (!changed) {
        // Nothing to rewrite counts as success, and the file is not touched.
        return true;
    }
    ::SetFileAttributesW(dataFile.c_str(), FILE_ATTRIBUTE_NORMAL);
    // The document goes to the temporary name handed to the lambda, and anything but S_OK from the
    // save is reported as a failure.
    return ReplaceFileSafely(dataFile, L"~ph", [&doc](const std::wstring& temp) { return doc.Save(temp) == S_OK; });
}
