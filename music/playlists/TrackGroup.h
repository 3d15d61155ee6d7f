#pragma once
// One group of a playlist (an album, an artist, a genre, one shuffle cycle, the disc, the custom list): its
// track ids in play order and its named attributes. Portable: the settings program compiles it too.
#include <map>
#include <string>
#include <vector>

// Attribute ids of a group.
enum TrackGroupAttribute : int {
    kGroupKey = 0,     // identity in its source; stored as PlaylistID when a position in it is selected
    kGroupName = 1,    // display name, XML-escaped when stored
    kGroupSortKey = 2, // albums only
    kGroupArtist = 3,  // album artist, XML-escaped when stored
    kGroupMarked = 4,  // "1" when the library row marks the album
    kGroupFirstJacket = 100,
    kGroupJacketEnd = 110, // jacket paths are 100..109, used up to the first missing one
};

class CTrackGroup {
public:
    std::vector<int>& Ids() { return m_ids; }
    const std::vector<int>& Ids() const { return m_ids; }
    int Size() const { return static_cast<int>(m_ids.size()); }

    // The value, or "" when the attribute is missing.
    const std::wstring& GetAttribute(int id) const;
    void SetAttribute(int id, const std::wstring& text);
    bool HasAttribute(int id) const { return m_attributes.count(id) != 0; }

    // ` jacket="a|b"` from attributes 100, 101, ... up to the first empty one; "" without attribute 100. The
    // paths are raw file paths, so they are escaped here, as they enter the XML.
    std::wstring GetJacketXml() const;

private:
    std::vector<int> m_ids;
    std::map<int, std::wstring> m_attributes;
};
