#include "FileElement.h"

#include "base/ImageResize.h"
#include "PhotoXml.h"
#include "base/FileUtil.h"
#include "base/PathInsideFolder.h"
#include "base/XmlDoc.h"
#include "framework/Trace.h"

namespace {

constexpr const wchar_t* kTrace = L"photo";

} // namespace

const std::wstring& CFileElement::SourceOrPath() const
{
    return m_pSource && !m_pSource->empty() ? *m_pSource : m_strPath;
}

void CFileElement::GetDisplayName(std::wstring& name) const
{
    const std::wstring& path = SourceOrPath();
    const size_t slash = path.rfind(L'\\');
    if (slash == std::wstring::npos) {
        name = path;
        return;
    }
    const size_t dot = path.rfind(L'.');
    if (dot != std::wstring::npos && dot > slash + 1) {
        name = path.substr(slash + 1, dot - slash - 1);
    } else {
        name = path.substr(slash + 1);
    }
}

HRESULT CFileElement::WriteXml(IXMLDOMNode* parent) const
{
    fw::ComPtr<IXMLDOMElement> element;
    HRESULT hr = AppendPhotoElement(parent, L"file", element);
    if (FAILED(hr) || FAILED(hr = SetXmlNodeText(element.Get(), m_strPath))) {
        return hr;
    }
    return m_pSource ? SetXmlAttribute(element.Get(), L"src", *m_pSource) : S_OK;
}

int CFileElement::ReadXml(IXMLDOMNode* node)
{
    m_bRead = 1;
    if (FAILED(GetXmlNodeText(node, m_strPath)) || m_strPath.empty()) {
        return 0;
    }
    std::wstring source;
    if (GetXmlAttribute(AsPhotoElement(node).Get(), L"src", source)) {
        m_pSource = source;
    }
    if (FileExists(m_strPath)) {
        return 1;
    }
    if (m_pSource && !m_pSource->empty() && FileExists(*m_pSource)) {
        // The copy was deleted by hand: the picture is shown as it is until the next pass copies it again.
        m_strPath = *m_pSource;
        m_pSource.reset();
        return 1;
    }
    // A picture on a drive or share that is away for now stays in the list; one deleted from a drive that
    // is there is dropped.
    return PhotoVolumeAvailable(SourceOrPath()) ? 0 : 1;
}

int CFileElement::MergeXml(IXMLDOMNode* node)
{
    std::wstring source;
    if (!m_pSource && GetXmlAttribute(AsPhotoElement(node).Get(), L"src", source)) {
        std::wstring text;
        if (SUCCEEDED(GetXmlNodeText(node, text))) {
            m_strPath = text;
            m_pSource = source;
        }
    }
    return 1;
}

void CFileElement::CollectCacheFiles(std::vector<std::wstring>& files) const
{
    if (m_pSource && !m_pSource->empty()) {
        files.push_back(m_strPath);
    }
}

void CFileElement::Prepare(const StopFlag*, const CPhotoData&)
{
    if (m_pSource) {
        return;
    }
    const std::wstring cache = GetPhotoCacheFolder();
    // No cache folder, or the picture away for now: it stays unprepared and the next pass tries again.
    if (cache.empty() || !FileExists(m_strPath)) {
        return;
    }
    wchar_t copy[MAX_PATH] = {};
    if (::GetTempFileNameW(cache.c_str(), L"PF", 0, copy) == 0) {
        fw::Trace(kTrace, L"no copy file in " + cache + L": error " + std::to_wstring(::GetLastError()));
        return;
    }
    const ResizeOutcome outcome = ResizeImageFileOutcome(m_strPath, copy, 1, 0);
    if (outcome == ResizeOutcome::kWritten) {
        m_pSource = m_strPath;
        m_strPath = copy;
        return;
    }
    ::DeleteFileW(copy);
    if (outcome == ResizeOutcome::kUnavailable) {
        // Only what stays as it is (a small picture, one that does not decode) is never tried again.
        fw::Trace(kTrace, L"no copy of " + m_strPath + L" for now; tried again at the next pass");
        return;
    }
    m_pSource = std::wstring();
}

bool CFileElement::IsSameItem(const CPhotoContentElement& other) const
{
    const auto* file = dynamic_cast<const CFileElement*>(&other);
    return file && SamePhotoPath(SourceOrPath(), file->SourceOrPath());
}

void CFileElement::DeleteCacheFiles()
{
    if (!m_pSource || m_pSource->empty()) {
        return;
    }
    // Only copies are deleted: a document naming some other file as a copy costs the user nothing.
    const std::wstring copy = PathInsideFolder(m_strPath, GetPhotoCacheFolder());
    if (!copy.empty()) {
        ::SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(copy.c_str());
    }
}

bool CFileElement::MatchesPath(const std::wstring& path) const
{
    return m_bMatched == 1 && SamePhotoPath(SourceOrPath(), path);
}

bool CFileElement::HasFileName(const std::wstring& name) const
{
    const std::wstring& path = SourceOrPath();
    size_t cut = path.rfind(L'\\');
    if (cut == std::wstring::npos) {
        cut = path.rfind(L'/');
    }
    return SamePhotoPath(cut == std::wstring::npos ? path : path.substr(cut + 1), name);
}
