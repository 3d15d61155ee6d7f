#pragma once
// The lines of the photo list: a picture or a folder of pictures. Both programs keep them; the board's
// photo worker also prepares them (a screen-sized copy of every large picture, folders rescanned).
#include <windows.h>
#include <msxml2.h>

#include <atomic>
#include <string>
#include <vector>

#include "contracts/plv/Plv.h"
#include "framework/StopFlag.h"

class CPhotoData;

// Picture formats beside JPEG that a folder's preview may show. The board passes none; the settings program
// passes the document's flags when the installed player shows them.
struct PhotoExtraFormats {
    bool gif = false;
    bool png = false;
};

class CPhotoContentElement : public PalvoListBoxEx::PalvoListBoxExItem {
public:
    CPhotoContentElement() = default;
    CPhotoContentElement(const CPhotoContentElement&) = delete;
    CPhotoContentElement& operator=(const CPhotoContentElement&) = delete;

    UINT GetStyle() const override { return 0x8824; }
    // Appends the element's own form to `parent` through the parent's document.
    [[nodiscard]] virtual HRESULT WriteXml(IXMLDOMNode* parent) const = 0;
    // 1 when the node was read and the element belongs in the list, 0 when it is dropped.
    virtual int ReadXml(IXMLDOMNode* node) = 0;
    // Takes what the photo worker wrote into the node since this element was read. Always 1.
    virtual int MergeXml(IXMLDOMNode* node) = 0;
    // The picture a preview shows; false when there is none.
    virtual bool GetPreviewPath(std::wstring& path, const PhotoExtraFormats& formats) const;
    // Appends the copies in the cache folder that this element owns.
    virtual void CollectCacheFiles(std::vector<std::wstring>& files) const = 0;
    // The board's pass: makes the missing copies, rescans a folder; `stop` is read between pictures.
    virtual void Prepare(const StopFlag* stop, CPhotoData& data) = 0;
    virtual bool IsSameItem(const CPhotoContentElement& other) const = 0;
    virtual void DeleteCacheFiles() = 0;
    virtual bool MatchesPath(const std::wstring& path) const;

    // The board: paired with an element of the reread document by the merge. The settings program: the
    // user removed the line, and the element is kept only to list its copies as garbage.
    int m_bMatched = 0;
    // A picture: the file shown (its copy once one is made). A folder: the folder.
    std::wstring m_strPath;
    // Read from the document (the settings program's mark of what the photo data owns).
    int m_bRead = 0;
};

// The board's folder of copies, "<Photo>\Cache\" with the trailing backslash, made when missing. Empty when
// there is no per-user Photo folder: nothing is ever put at the drive root.
std::wstring GetPhotoCacheFolder();
// False when the drive or share of a fully qualified path is not there for now (a removable drive or a
// network share that is away): its pictures are kept in the list, not dropped as deleted.
bool PhotoVolumeAvailable(const std::wstring& path);
// Equality of two paths as the photo list compares them: ignoring letter case.
bool SamePhotoPath(const std::wstring& a, const std::wstring& b);
// The key under which SamePhotoPath finds a path equal: equal keys for equal paths.
std::wstring PhotoPathKey(const std::wstring& path);
// Deletes a copy that the board made; a path outside the cache folder is left alone.
void DeletePhotoCopy(const std::wstring& copy);
