/*
 * Owns one CFileElement for each picture of the folder and answers the list's requests by passing
 * them on to those entries, while the folder's own path stays in m_strPath.
 */
#pragma once
// A folder of the photo list: its JPEG pictures (not those of sub-folders), rescanned on every pass.
#include "FileElement.h"

#include <memory>

class CFolderElement : public CPhotoContentElement {
public:
    CFolderElement() = default;
    explicit CFolderElement(const std::wstring& path) { m_strPath = path; }
    ~CFolderElement() override = default;

    void GetDisplayName(std::wstring& name) const override { name = m_strPath; }
    UINT GetStyle() const override { return 0x4024; }
    [[nodiscard]] HRESULT WriteXml(IXMLDOMNode* parent) const override;
    int ReadXml(IXMLDOMNode* node) override;
    int MergeXml(IXMLDOMNode* node) override;
    bool GetPreviewPath(std::wstring& path, const PhotoExtraFormats& formats) const override;
    void CollectCacheFiles(std::vector<std::wstring>& files) const override;
    void Prepare(const StopFlag* stop, CPhotoData& data) override;
    bool IsSameItem(const CPhotoContentElement& other) const override;
    void DeleteCacheFiles() override;

    // The pointer is borrowed from m_files; null when no entry has that name.
    CFileElement* FindFileByName(const std::wstring& name) const;
    // Frees the entries only: their copies stay on disk, unlike with DeleteCacheFiles.
    void DeleteFiles() { m_files.clear(); }

    // The folder's pictures in scan order.
    std::vector<std::unique_ptr<CFileElement>> m_files;

private:
    void ReadFiles(IXMLDOMNode* node);
    // Moves matched entries from old to found, leaving null slots behind.
    void ScanMask(const wchar_t* mask, std::vector<std::unique_ptr<CFileElement>>& found,
                  std::vector<std::unique_ptr<CFileElement>>& old, const StopFlag* stop, CPhotoData& data);
};
