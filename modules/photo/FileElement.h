#pragma once
// One picture of the photo list. Once prepared it either has a copy in the cache folder (the source is
// then the user's picture) or needs none (an empty source).
#include "PhotoContentElement.h"
#include "base/ImageResize.h"

#include <optional>

class CPhotoCopies;

class CFileElement : public CPhotoContentElement {
public:
    CFileElement() = default;
    explicit CFileElement(const std::wstring& path) { m_strPath = path; }
    ~CFileElement() override = default;

    void GetDisplayName(std::wstring& name) const override;
    [[nodiscard]] HRESULT WriteXml(IXMLDOMNode* parent) const override;
    int ReadXml(IXMLDOMNode* node) override;
    int MergeXml(IXMLDOMNode* node) override;
    void CollectCacheFiles(std::vector<std::wstring>& files) const override;
    void Prepare(const StopFlag* stop, CPhotoData& data) override;
    bool IsSameItem(const CPhotoContentElement& other) const override;
    void DeleteCacheFiles() override;
    bool MatchesPath(const std::wstring& path) const override;

    // The file-name part of the user's picture equals `name`, ignoring case.
    bool HasFileName(const std::wstring& name) const;
    // The user's picture: the source when there is a copy, else the path.
    const std::wstring& SourceOrPath() const;

    // Tells a pass what this picture's entry already holds: its copy, or that it needs none.
    void NoteCopy(CPhotoCopies& copies) const;

    // None: not prepared yet. Empty: prepared, no copy. Otherwise the user's picture, m_strPath its copy.
    std::optional<std::wstring> m_pSource;
};

namespace testhooks {
// What makes the copies in place of ResizeImageFileOutcome (null: the real one).
using PhotoResizeFn = ResizeOutcome (*)(const std::wstring& source, const std::wstring& target, int overwrite,
                                        UINT bound);
void SetPhotoResize(PhotoResizeFn resize);
} // namespace testhooks
