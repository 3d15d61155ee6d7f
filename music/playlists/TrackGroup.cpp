/*
 * Looks up a group's attributes by number and joins its jacket paths into one XML attribute.
 */
#include "TrackGroup.h"

#include "base/TextEscape.h"

const std::wstring& CTrackGroup::GetAttribute(int id) const
{
    // The result is a reference, so a missing attribute needs an empty string that outlives the
    // call.
    static const std::wstring kEmpty;
    auto it = m_attributes.find(id);
    return it == m_attributes.end() ? kEmpty : it->second;
}

void CTrackGroup::SetAttribute(int id, const std::wstring& text)
{
    m_attributes[id] = text;
}

std::wstring CTrackGroup::GetJacketXml() const
{
    std::wstring joined;
    for (int id = kGroupFirstJacket; id < kGroupJacketEnd; ++id) {
        const std::wstring& path = GetAttribute(id);
        if (path.empty()) {
            // Paths must be numbered without gaps: with 100 and 102 set, only 100 is used.
            break;
        }
        if (!joined.empty()) {
            joined += L'|';
        }
        joined += EscapeXmlText(path);
    }
    if (joined.empty()) {
        return std::wstring();
    }
    return L" jacket=\"" + joined + L"\"";
}
