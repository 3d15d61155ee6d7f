#include "FileElement.h"

#include "PhotoCopies.h"
#include "PhotoXml.h"
#include "base/FileUtil.h"
#include "base/XmlDoc.h"
#include "framework/Trace.h"
#include "modules/photo/PhotoData.h"

#include <atomic>

namespace {

constexpr const wchar_t* kTrace = L"photo";
std::atomic<testhooks::PhotoResizeFn> g_resize{nullptr};

ResizeOutcome Resize(const std::wstring& source, const std::wstring& target)
{
    const testhooks::PhotoResizeFn hooked = g_resize.load();
    return hooked ? hooked(source, target, 1, 0) : ResizeImageFileOutcome(source, target, 1, 0);
}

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

void CFileElement::Prepare(const StopFlag*, CPhotoData& data)
{
    if (m_pSource) {
        return;
    }
    CPhotoCopies& copies = data.Copies();
    // Another entry of the same picture settled it, in this pass or an earlier one: one copy serves all.
    if (const CPhotoCopies::Known* known = copies.Find(m_strPath)) {
        if (known->kind == CPhotoCopies::Known::kCopy) {
            m_pSource = m_strPath;
            m_strPath = known->copy;
        } else if (known->kind == CPhotoCopies::Known::kNoCopy) {
            m_pSource = std::wstring();
        }
        return;
    }
    const std::wstring cache = GetPhotoCacheFolder();
    // No cache folder, or the picture away for now: it stays unprepared and the next pass tries again.
    if (cache.empty() || !FileExists(m_strPath)) {
        return;
    }
    const std::wstring source = m_strPath;
    if (PhotoDidNotFitBefore(source)) {
        copies.Note(source, {CPhotoCopies::Known::kNotNow, std::wstring()});
        return;
    }
    wchar_t copy[MAX_PATH] = {};
    if (::GetTempFileNameW(cache.c_str(), L"PF", 0, copy) == 0) {
        fw::Trace(kTrace, L"no copy file in " + cache + L": error " + std::to_wstring(::GetLastError()));
        copies.Note(source, {CPhotoCopies::Known::kNotNow, std::wstring()});
        return;
    }
    const ResizeOutcome outcome = Resize(source, copy);
    if (outcome == ResizeOutcome::kWritten) {
        m_pSource = source;
        m_strPath = copy;
        copies.Note(source, {CPhotoCopies::Known::kCopy, m_strPath});
        return;
    }
    ::DeleteFileW(copy);
    if (outcome == ResizeOutcome::kTooLarge) {
        // Decoding it again would cost the same time and fail the same way, until the file is changed.
        RememberPhotoDidNotFit(source);
        fw::Trace(kTrace, L"no copy of " + source + L": it does not fit in memory; tried again once the file changes");
        copies.Note(source, {CPhotoCopies::Known::kNotNow, std::wstring()});
        return;
    }
    if (outcome == ResizeOutcome::kUnavailable) {
        // Only what stays as it is (a small picture, one that does not decode) is never tried again.
        fw::Trace(kTrace, L"no copy of " + source + L" for now; tried again at the next pass");
        copies.Note(source, {CPhotoCopies::Known::kNotNow, std::wstring()});
        return;
    }
    m_pSource = std::wstring();
    copies.Note(source, {CPhotoCopies::Known::kNoCopy, std::wstring()});
}

void CFileElement::NoteCopy(CPhotoCopies& copies) const
{
    if (!m_pSource) {
        return;
    }
    if (m_pSource->empty()) {
        copies.Note(m_strPath, {CPhotoCopies::Known::kNoCopy, std::wstring()});
    } else if (FileExists(m_strPath)) {
        // A copy kept only because its drive is away for now is nobody else's to show.
        copies.Note(*m_pSource, {CPhotoCopies::Known::kCopy, m_strPath});
    }
}

bool CFileElement::IsSameItem(const CPhotoContentElement& other) const
{
    const auto* file = dynamic_cast<const CFileElement*>(&other);
    return file && SamePhotoPath(SourceOrPath(), file->SourceOrPath());
}

void CFileElement::DeleteCacheFiles()
{
    if (m_pSource && !m_pSource->empty()) {
        DeletePhotoCopy(m_strPath);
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

namespace testhooks {
void SetPhotoResize(PhotoResizeFn resize)
{
    g_resize.store(resize);
}
} // namespace testhooks
