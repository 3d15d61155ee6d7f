#pragma once
// The six playlists of the music player and their common base: an ordered list of groups and one flat
// position over all their tracks. Portable (the settings program compiles them, the fuzz target too): what
// touches the system comes in through CPlaylistServices.
//
// Track ids: 0 nothing; 1 and above an index into the library track list; -1..-999 CD track -id;
// -1000 and below custom item -1000 - id.
#include "TrackGroup.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

struct CPlaylistServices {
    // Locale collation ignoring case: < 0, 0, > 0.
    std::function<int(const std::wstring&, const std::wstring&)> collateNoCase;
    // Stores the key of the group that holds a newly selected position (the PlaylistID value).
    std::function<void(const std::wstring&)> storePlaylistId;
    // The C runtime's generator, 0..32767.
    std::function<int()> random;
};
// Collation by lower-cased code units, std::rand, no store: what a portable build has.
CPlaylistServices PortablePlaylistServices();

// What a page of tracks needs to know of a track id.
class ITrackAttributes {
public:
    virtual ~ITrackAttributes() = default;
    // ` title="…" album="…" artist="…"[ jacket="…"]` of a library or custom id.
    virtual std::wstring GetTrackAttributesXml(int id) const = 0;
};

// The true remainder of a by n (0..n-1) for n > 0, whatever the sign and size of a.
int64_t TrueModulo(int64_t a, int64_t n);
// The album sort key of an album artist: a leading "the " (when the name is longer than 5 characters) and the
// blanks after it are skipped; the first letter when it is "A".."Z", else "ZZ".
std::wstring AlbumArtistSortKey(const std::wstring& albumArtist);
// Shuffles in place: for i = 1..n-1, j = rand() * (i + 1) / 32768, swap ids[i] and ids[j]. The product is
// taken in 64 bits: in 32 bits it overflows from about 65,000 ids and gives an index outside the list.
void ShuffleIds(std::vector<int>& ids, const std::function<int()>& random);

class CPlaylist {
public:
    CPlaylist() : m_services(PortablePlaylistServices()) {}
    virtual ~CPlaylist() = default;
    CPlaylist(const CPlaylist&) = delete;
    CPlaylist& operator=(const CPlaylist&) = delete;

    void SetServices(CPlaylistServices services) { m_services = std::move(services); }

    virtual int FindTrack(int id);
    virtual int ClampPosition(int64_t p) const;
    virtual int Step(int64_t step);
    virtual std::wstring GetGroupsXml() const;
    // A page of at most `length` items from `head`; head is written back as clamped.
    virtual std::wstring GetTracksXml(int& head, int length, const ITrackAttributes& tracks) const;
    virtual void ShuffleWindow(int /*head*/, int /*length*/) {}
    virtual bool IsGroupBefore(const CTrackGroup& a, const CTrackGroup& b) const;
    virtual bool IsSameGroup(const CTrackGroup& a, const CTrackGroup& b) const;

    int GetTrackCount() const;
    bool HasTracks() const { return !m_groups.empty() && GetTrackCount() > 0; }
    int GetTrackAt(int64_t p) const;
    int GetGroupSizeAt() const;
    int SelectPosition(int64_t p);
    bool SelectInGroup(const std::wstring& key);
    // Sorted insertion: dropped when the group at its place is the same; shuffled first when the list
    // shuffles its groups.
    void InsertGroup(CTrackGroup group);
    void ClearGroups();
    // For the loaders' jacket pass, which sets attributes and keeps the order and the ids.
    std::vector<CTrackGroup>& MutableGroups() { return m_groups; }

    int Position() const { return m_position; }
    const std::vector<CTrackGroup>& Groups() const { return m_groups; }
    bool ShufflesGroups() const { return m_shuffleGroups; }
    // What the music-library service and the media collection are asked for (their meaning is theirs).
    const std::wstring& Filter() const { return m_filter; }
    const std::vector<int>& SortIds() const { return m_sortIds; }
    const std::vector<int>& SortFlags() const { return m_sortFlags; }
    const std::wstring& KeyName() const { return m_keyName; }

protected:
    // Replacing the groups keeps the position while it still lies inside the list; one beyond the new end
    // would name no track (and be reported as the selection), so it becomes -1.
    void KeepPositionInside();
    CPlaylist(std::wstring filter, std::vector<int> sortIds, std::wstring keyName, bool shuffleGroups);

    // Index of the group holding flat position p, -1 when none; `start` receives its first position.
    int GroupAt(int64_t p, int& start) const;
    void StorePlaylistId(const CTrackGroup& group) const;
    int Collate(const std::wstring& a, const std::wstring& b) const { return m_services.collateNoCase(a, b); }
    void Shuffle(std::vector<int>& ids) const { ShuffleIds(ids, m_services.random); }
    // The head of a page that ends within the list: head + length <= total when possible, never below 0.
    int ClampHead(int64_t head, int length) const;

    std::vector<CTrackGroup> m_groups;
    int m_position = -1;

private:
    CPlaylistServices m_services;
    std::wstring m_filter;
    std::vector<int> m_sortIds;
    std::vector<int> m_sortFlags;
    std::wstring m_keyName;
    bool m_shuffleGroups = false;
};

class CAlbumPlaylist : public CPlaylist {
public:
    CAlbumPlaylist();
    std::wstring GetGroupsXml() const override;
    bool IsGroupBefore(const CTrackGroup& a, const CTrackGroup& b) const override;
    bool IsSameGroup(const CTrackGroup& a, const CTrackGroup& b) const override;
};

class CArtistPlaylist : public CPlaylist {
public:
    CArtistPlaylist();
};

class CGenrePlaylist : public CPlaylist {
public:
    CGenrePlaylist();
};

// R shuffled cycles of every library track, stepped through as one list that wraps at both ends.
class CAllShufflePlaylist : public CPlaylist {
public:
    CAllShufflePlaylist();
    int ClampPosition(int64_t p) const override;
    int Step(int64_t step) override;
    std::wstring GetGroupsXml() const override;
    std::wstring GetTracksXml(int& head, int length, const ITrackAttributes& tracks) const override;
    void ShuffleWindow(int head, int length) override;

    // Keeps the first cycle's tracks, adds the map's indices, and makes 127 / N + 2 shuffled cycles of the N
    // tracks. False (and no cycle) when there is no track.
    bool Build(const std::map<std::wstring, int>& tracks);
    static int CycleCount(int trackCount) { return 127 / trackCount + 2; }
};

class CCDPlaylist : public CPlaylist {
public:
    std::wstring GetTracksXml(int& head, int length, const ITrackAttributes& tracks) const override;
    std::wstring GetEmptyXml() const { return std::wstring(); }
    // One group of ids -1..-n; false for n < 0.
    bool SetTrackCount(int n);
};

class CCustomPlaylist : public CPlaylist {
public:
    int Step(int64_t step) override;
    // One group of ids -1000, -1001, ... for the k paths; the position is kept while it lies inside them.
    void SetItems(size_t count);
};
