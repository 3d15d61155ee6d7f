/*
 * Stores track records by index and gives out copies of them under a lock, so a jacket can be
 * replaced while another thread reads. A separate check refuses files by their extension.
 */
#include "TrackList.h"

#include "base/TextEscape.h"

#include <cwctype>

std::wstring CTrackItem::GetXmlAttributes() const
{
    std::wstring xml = L" title=\"" + title + L"\" album=\"" + album + L"\" artist=\"" + artist + L"\"";
    if (!jacket.empty()) {
        xml += L" jacket=\"" + EscapeXmlText(jacket) + L"\"";
    }
    return xml;
}

void CTrackList::Reset()
{
    std::lock_guard<std::mutex> lock(m_jacketLock);
    m_items.clear();
    m_items.emplace_back();
}

int CTrackList::Append(CTrackItem item)
{
    std::lock_guard<std::mutex> lock(m_jacketLock);
    m_items.push_back(std::move(item));
    return static_cast<int>(m_items.size()) - 1;
}

// Returns a copy, because a reference would outlive the lock and could be read while SetJacket
// writes.
std::wstring CTrackList::Jacket(int index) const
{
    std::lock_guard<std::mutex> lock(m_jacketLock);
    return IsValid(index) ? m_items[size_t(index)].jacket : std::wstring();
}

// An index outside the list is ignored.
void CTrackList::SetJacket(int index, const std::wstring& jacket)
{
    std::lock_guard<std::mutex> lock(m_jacketLock);
    if (IsValid(index)) {
        m_items[size_t(index)].jacket = jacket;
    }
}

std::wstring CTrackList::GetXmlAttributes(int index) const
{
    std::lock_guard<std::mutex> lock(m_jacketLock);
    return IsValid(index) ? m_items[size_t(index)].GetXmlAttributes() : std::wstring();
}

CTrackItem CTrackList::Item(int index) const
{
    std::lock_guard<std::mutex> lock(m_jacketLock);
    return IsValid(index) ? m_items[size_t(index)] : CTrackItem();
}

bool IsSupportedFile(const std::wstring& path)
{
    size_t nameStart = path.find_last_of(L"\\/");
    nameStart = nameStart == std::wstring::npos ? 0 : nameStart + 1;
    size_t dot = path.rfind(L'.');
    // A dot before the file name belongs to a folder, as in "a.b\song", so the file has no
    // extension and is accepted.
    if (dot == std::wstring::npos || dot < nameStart) {
        return true;
    }
    static const wchar_t kRefused[] = L".dsf";
    // The length counts the dot: "song.dsf" has 8 characters with the dot at 4, which leaves 4.
    if (path.size() - dot != 4) {
        return true;
    }
    for (size_t i = 0; i < 4; ++i) {
        if (std::towlower(path[dot + i]) != static_cast<wint_t>(kRefused[i])) {
            return true;
        }
    }
    return false;
}
