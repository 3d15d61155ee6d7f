/*
 * Keeps ordered groups of track ids and one flat position that runs over all of them, with -1
 * meaning nothing selected. Groups arrive through InsertGroup, Build, SetTrackCount or SetItems,
 * and lookups go through GroupAt, which turns a flat position into a group and an offset. The base
 * Step circles within one group, while the shuffle list circles over its whole length and the
 * custom list ends after its last item. Selecting a position can hand the group's key to the
 * services. The position is a bare number, so replacing the groups must be followed by a check or
 * a reset of it.
 */
#include "Playlist.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>

namespace {

constexpr wchar_t kAlbumFilter[] = L"223 = \"101\"";
constexpr wchar_t kArtistFilter[] = L"223 = \"110\"";
constexpr wchar_t kGenreFilter[] = L"223 = \"111\"";

int PortableCollate(const std::wstring& a, const std::wstring& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        wint_t x = std::towlower(a[i]);
        wint_t y = std::towlower(b[i]);
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // With an equal common prefix the shorter text comes first, so "abc" sorts before "ABCD" and
    // equals "ABC".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// title, jacket and tail are complete attribute fragments with their own leading space, or empty.
// Nothing is escaped here, so the caller must pass text that is already fit for XML.
std::wstring GroupElement(const std::wstring& title, const std::wstring& jacket, int size, const std::wstring& tail)
{
    return L"<c" + title + jacket + L" num=\"" + std::to_wstring(size) + L"\"" + tail + L" />";
}

} // namespace

CPlaylistServices PortablePlaylistServices()
{
    CPlaylistServices services;
    services.collateNoCase = PortableCollate;
    services.storePlaylistId = [](const std::wstring&) {};
    // RAND_MAX may exceed 32767 on some platforms, so the mask keeps the range that the
    // generator's contract promises.
    services.random = [] { return std::rand() & 0x7FFF; };
    return services;
}

int64_t TrueModulo(int64_t a, int64_t n)
{
    // In C++ the remainder takes the sign of a: -1 % 10 is -1, which the next line turns into 9.
    int64_t r = a % n;
    return r < 0 ? r + n : r;
}

std::wstring AlbumArtistSortKey(const std::wstring& albumArtist)
{
    std::wstring s = albumArtist;
    if (s.size() > 5 && std::towlower(s[0]) == L't' && std::towlower(s[1]) == L'h' && std::towlower(s[2]) == L'e' &&
        s[3] == L' ') {
        size_t rest = s.find_first_not_of(L" \t\x4E02", 4);
        s = rest == std::wstring::npos ? std::wstring() : s.substr(rest);
    }
    // The letter is tested without lowering it: "The Beatles" gives "B" and "beatles" gives "ZZ".
    // "The X" has only 5 characters, keeps its article and gives "T".
    if (!s.empty() && s[0] >= L'A' && s[0] <= L'Z') {
        return std::wstring(1, s[0]);
    }
    return L"ZZ";
}

void ShuffleIds(std::vector<int>& ids, const std::function<int()>& random)
{
    for (size_t i = 1; i < ids.size(); ++i) {
        int64_t r = random() & 0x7FFF;
        // r stays below 32768, so j stays within 0..i; for i = 3 and r = 16384, j is 16384 * 4 /
        // 32768 = 2. The mask above upholds this even if the generator returns a larger number.
        size_t j = static_cast<size_t>((r * static_cast<int64_t>(i + 1)) / 32768);
        std::swap(ids[i], ids[j]);
    }
}

// m_sortFlags takes its length from the member m_sortIds, which works because that member is
// declared, and so initialised, before it. Each sort id gets the flag 1.
CPlaylist::CPlaylist(std::wstring filter, std::vector<int> sortIds, std::wstring keyName, bool shuffleGroups)
    : m_services(PortablePlaylistServices()), m_filter(std::move(filter)), m_sortIds(std::move(sortIds)),
      m_sortFlags(m_sortIds.size(), 1), m_keyName(std::move(keyName)), m_shuffleGroups(shuffleGroups)
{
}

int CPlaylist::GetTrackCount() const
{
    int64_t total = 0;
    for (const CTrackGroup& g : m_groups) {
        total += g.Size();
    }
    // The sum is taken in 64 bits and capped, so a huge list cannot turn into a negative count.
    return static_cast<int>(std::min<int64_t>(total, INT32_MAX));
}

// Walks the groups while adding up their sizes. An empty group can never match, so a returned
// group holds at least one track and p - start is a valid index into it. With sizes 3, 0 and 4,
// position 3 gives group 2 and start 3.
int CPlaylist::GroupAt(int64_t p, int& start) const
{
    start = 0;
    if (p < 0) {
        return -1;
    }
    int64_t first = 0;
    for (size_t i = 0; i < m_groups.size(); ++i) {
        int64_t size = m_groups[i].Size();
        if (p < first + size) {
            start = static_cast<int>(first);
            return static_cast<int>(i);
        }
        first += size;
    }
    return -1;
}

int CPlaylist::GetTrackAt(int64_t p) const
{
    int start = 0;
    int g = GroupAt(p, start);
    return g < 0 ? 0 : m_groups[size_t(g)].Ids()[size_t(p - start)];
}

int CPlaylist::GetGroupSizeAt() const
{
    if (m_groups.empty()) {
        return 0;
    }
    // With nothing selected, the size of the first group is reported.
    if (m_position == -1) {
        return m_groups.front().Size();
    }
    int start = 0;
    int g = GroupAt(m_position, start);
    return g < 0 ? 0 : m_groups[size_t(g)].Size();
}

void CPlaylist::StorePlaylistId(const CTrackGroup& group) const
{
    const std::wstring& key = group.GetAttribute(kGroupKey);
    // A group without a key leaves the previously stored value in place.
    if (!key.empty()) {
        m_services.storePlaylistId(key);
    }
}

// A negative p clears the selection and returns 0. A p past the end falls back to position 0 and
// returns the first group's first id, without storing a key.
int CPlaylist::SelectPosition(int64_t p)
{
    if (p < 0 || m_groups.empty()) {
        m_position = -1;
        return 0;
    }
    int start = 0;
    int g = GroupAt(p, start);
    if (g >= 0) {
        m_position = static_cast<int>(p);
        StorePlaylistId(m_groups[size_t(g)]);
        return m_groups[size_t(g)].Ids()[size_t(p - start)];
    }
    m_position = 0;
    const std::vector<int>& first = m_groups.front().Ids();
    return first.empty() ? 0 : first.front();
}

// Searches from the start of the group that holds the current position, then onwards and round to
// the top, so a track present in several groups is found in the current one first. Each group is
// looked at once; a miss clears the selection.
int CPlaylist::FindTrack(int id)
{
    if (id == 0 || m_groups.empty() || GetTrackCount() < 1) {
        m_position = -1;
        return -1;
    }
    int start = 0;
    int first = m_position == -1 ? 0 : GroupAt(m_position, start);
    if (first < 0) {
        m_position = -1;
        return -1;
    }
    if (m_position == -1) {
        start = 0;
    }
    int64_t position = start;
    int g = first;
    do {
        const std::vector<int>& ids = m_groups[size_t(g)].Ids();
        auto it = std::find(ids.begin(), ids.end(), id);
        // On a miss the iterator is at the end, so this adds the whole group size and position
        // becomes the next group's start. With sizes 3 and 4, a hit at offset 2 of the second
        // group gives 5.
        position += it - ids.begin();
        if (it != ids.end()) {
            m_position = static_cast<int>(position);
            StorePlaylistId(m_groups[size_t(g)]);
            return m_position;
        }
        if (++g == static_cast<int>(m_groups.size())) {
            g = 0;
            // The flat position must restart together with the group index, or later hits would
            // lie beyond the list.
            position = 0;
        }
    } while (g != first);
    m_position = -1;
    return -1;
}

// Moves the position to the same track inside the group with this key. The first group with the
// key decides, and on failure the position stays as it was.
bool CPlaylist::SelectInGroup(const std::wstring& key)
{
    if (m_groups.empty() || GetTrackCount() < 1) {
        return false;
    }
    int id = GetTrackAt(m_position);
    int64_t start = 0;
    for (const CTrackGroup& g : m_groups) {
        if (g.GetAttribute(kGroupKey) == key) {
            auto it = std::find(g.Ids().begin(), g.Ids().end(), id);
            if (it == g.Ids().end()) {
                return false;
            }
            m_position = static_cast<int>(start + (it - g.Ids().begin()));
            return true;
        }
        start += g.Size();
    }
    return false;
}

int CPlaylist::ClampPosition(int64_t p) const
{
    if (m_groups.empty()) {
        return -1;
    }
    int total = GetTrackCount();
    if (total < 1) {
        return -1;
    }
    if (p < 0) {
        return 0;
    }
    return p > total - 1 ? total - 1 : static_cast<int>(p);
}

// Moves inside the current group only and wraps at its ends. With a group at start 10 of size 4, a
// step of 1 from position 13 gives r = 4, which wraps to 0 and position 10.
int CPlaylist::Step(int64_t step)
{
    if (m_position == -1) {
        m_position = 0;
        return GetTrackAt(0);
    }
    if (m_groups.empty()) {
        m_position = -1;
        return 0;
    }
    int start = 0;
    int g = GroupAt(m_position, start);
    if (g < 0) {
        // The groups changed under the position (a rebuild): start again at the top.
        m_position = 0;
        return GetTrackAt(0);
    }
    CTrackGroup& group = m_groups[size_t(g)];
    int64_t size = group.Size();
    int64_t r = int64_t(m_position) - start + step;
    if (r < 0 || r >= size) {
        r = TrueModulo(r, size);
        if (m_shuffleGroups) {
            // Each wrap reshuffles the group, so the id must be read from it afterwards, as the
            // return below does.
            Shuffle(group.Ids());
        }
    }
    m_position = static_cast<int>(start + r);
    StorePlaylistId(group);
    return group.Ids()[size_t(r)];
}

std::wstring CPlaylist::GetGroupsXml() const
{
    std::wstring xml;
    for (const CTrackGroup& g : m_groups) {
        if (g.Size() > 0) {
            xml += GroupElement(L" title=\"" + g.GetAttribute(kGroupName) + L"\"", g.GetJacketXml(), g.Size(),
                                std::wstring());
        }
    }
    return xml;
}

// The end is fitted first and the lower bound second, so the lower bound wins for short lists.
// With length 8, head 15 of 20 tracks becomes 12, while in a list of 5 it becomes -3 and then 0.
int CPlaylist::ClampHead(int64_t head, int length) const
{
    int64_t total = GetTrackCount();
    if (head + length > total) {
        head = total - length;
    }
    if (head < 0) {
        head = 0;
    }
    return static_cast<int>(head);
}

std::wstring CPlaylist::GetTracksXml(int& head, int length, const ITrackAttributes& tracks) const
{
    // An early return leaves the caller's head unchanged, which PlaylistPageXml relies on when it
    // tests for -1.
    if (length <= 0 || !HasTracks()) {
        return std::wstring();
    }
    head = ClampHead(head, length);
    std::wstring xml;
    int64_t end = std::min<int64_t>(int64_t(head) + length, GetTrackCount());
    for (int64_t p = head; p < end; ++p) {
        xml += L"<item" + tracks.GetTrackAttributesXml(GetTrackAt(p)) + L" />";
    }
    return xml;
}

bool CPlaylist::IsGroupBefore(const CTrackGroup& a, const CTrackGroup& b) const
{
    return Collate(a.GetAttribute(kGroupName), b.GetAttribute(kGroupName)) < 0;
}

bool CPlaylist::IsSameGroup(const CTrackGroup& a, const CTrackGroup& b) const
{
    if (Collate(a.GetAttribute(kGroupName), b.GetAttribute(kGroupName)) != 0 || a.Size() != b.Size()) {
        return false;
    }
    // Sorted copies are compared because the stored group may already be shuffled, so its order
    // says nothing about its content.
    std::vector<int> x = a.Ids();
    std::vector<int> y = b.Ids();
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    return x == y;
}

void CPlaylist::KeepPositionInside()
{
    // A position of -1 passes this test unchanged, even for an empty list.
    if (m_position >= GetTrackCount()) {
        m_position = -1;
    }
}

void CPlaylist::ClearGroups()
{
    m_groups.clear();
    KeepPositionInside();
}

void CPlaylist::InsertGroup(CTrackGroup group)
{
    // The groups are kept sorted, so the first one not before the new group is found by bisection.
    auto at = std::partition_point(m_groups.begin(), m_groups.end(),
                                   [&](const CTrackGroup& g) { return IsGroupBefore(g, group); });
    // Only the group at the insertion point is compared. One that sorts equal but holds other
    // tracks stays, and the new group goes in front of it.
    if (at != m_groups.end() && IsSameGroup(*at, group)) {
        return;
    }
    // Shuffling waits until the duplicate test is over, so a dropped group uses up no random
    // numbers.
    if (m_shuffleGroups && group.Size() > 0) {
        Shuffle(group.Ids());
    }
    m_groups.insert(at, std::move(group));
}

CAlbumPlaylist::CAlbumPlaylist() : CPlaylist(kAlbumFilter, {215, 214, 132, -3}, L"AlbumID", false) {}

std::wstring CAlbumPlaylist::GetGroupsXml() const
{
    std::wstring xml;
    for (const CTrackGroup& g : m_groups) {
        if (g.Size() > 0) {
            xml += GroupElement(L" title=\"" + g.GetAttribute(kGroupName) + L"\"", g.GetJacketXml(), g.Size(),
                                L" artist=\"" + g.GetAttribute(kGroupArtist) + L"\"");
        }
    }
    return xml;
}

// Orders by sort key, then artist, then name. InsertGroup bisects with this order, so changing it
// while groups are stored would break the search.
bool CAlbumPlaylist::IsGroupBefore(const CTrackGroup& a, const CTrackGroup& b) const
{
    int c = a.GetAttribute(kGroupSortKey).compare(b.GetAttribute(kGroupSortKey));
    if (c == 0) {
        c = Collate(a.GetAttribute(kGroupArtist), b.GetAttribute(kGroupArtist));
    }
    if (c == 0) {
        c = Collate(a.GetAttribute(kGroupName), b.GetAttribute(kGroupName));
    }
    return c < 0;
}

bool CAlbumPlaylist::IsSameGroup(const CTrackGroup& a, const CTrackGroup& b) const
{
    return Collate(a.GetAttribute(kGroupArtist), b.GetAttribute(kGroupArtist)) == 0 && CPlaylist::IsSameGroup(a, b);
}

CArtistPlaylist::CArtistPlaylist() : CPlaylist(kArtistFilter, {-3}, L"Artist", true) {}

CGenrePlaylist::CGenrePlaylist() : CPlaylist(kGenreFilter, {-3}, L"Genre", true) {}

CAllShufflePlaylist::CAllShufflePlaylist() : CPlaylist(std::wstring(), {}, std::wstring(), true) {}

int CAllShufflePlaylist::ClampPosition(int64_t p) const
{
    if (m_groups.empty()) {
        return -1;
    }
    int total = GetTrackCount();
    // Positions wrap instead of stopping at the ends: in a list of 10, -1 becomes 9 and 10 becomes
    // 0.
    return total < 1 ? -1 : static_cast<int>(TrueModulo(p, total));
}

int CAllShufflePlaylist::Step(int64_t step)
{
    if (m_position == -1) {
        m_position = 0;
        return SelectPosition(0);
    }
    if (m_groups.empty()) {
        m_position = -1;
        return 0;
    }
    int total = GetTrackCount();
    if (total < 1) {
        m_position = -1;
        return 0;
    }
    m_position = static_cast<int>(TrueModulo(int64_t(m_position) + step, total));
    return SelectPosition(m_position);
}

std::wstring CAllShufflePlaylist::GetGroupsXml() const
{
    std::wstring xml;
    for (const CTrackGroup& g : m_groups) {
        if (g.Size() > 0) {
            xml += GroupElement(std::wstring(), std::wstring(), g.Size(), std::wstring());
        }
    }
    return xml;
}

std::wstring CAllShufflePlaylist::GetTracksXml(int& head, int length, const ITrackAttributes& tracks) const
{
    int total = GetTrackCount();
    if (length <= 0 || total < 1) {
        return std::wstring();
    }
    head = static_cast<int>(TrueModulo(head, total));
    // A page longer than the whole list would only repeat it; the movie's length is not trusted further.
    int count = std::min(length, total);
    std::wstring xml;
    for (int i = 0; i < count; ++i) {
        xml += L"<item" + tracks.GetTrackAttributesXml(GetTrackAt(TrueModulo(int64_t(head) + i, total))) + L" />";
    }
    return xml;
}

void CAllShufflePlaylist::ShuffleWindow(int head, int length)
{
    if (m_groups.empty()) {
        return;
    }
    int total = GetTrackCount();
    // This is the point of the ring opposite the middle of the page: for head 0, length 10 and 200
    // tracks it is 105. Reshuffling there keeps away from the tracks being shown when the list is
    // long enough.
    int p = ClampPosition(int64_t(head) + (int64_t(total) + length) / 2);
    int start = 0;
    int g = GroupAt(p, start);
    if (g < 0) {
        return;
    }
    int64_t x = int64_t(m_position) - start;
    if (x < 0 || x > m_groups[size_t(g)].Size()) {
        Shuffle(m_groups[size_t(g)].Ids());
    }
}

bool CAllShufflePlaylist::Build(const std::map<std::wstring, int>& tracks)
{
    // The first cycle must be copied before the groups are cleared, as it carries the earlier
    // tracks and attributes into the new cycles.
    CTrackGroup cycle = m_groups.empty() ? CTrackGroup() : m_groups.front();
    m_groups.clear();
    std::vector<int>& ids = cycle.Ids();
    for (const auto& entry : tracks) {
        ids.push_back(entry.second);
    }
    std::sort(ids.begin(), ids.end());
    // A track that was in the old cycle and is also in the map would otherwise appear twice per
    // cycle.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    // This test must precede CycleCount, which divides by the number of tracks.
    if (ids.empty()) {
        KeepPositionInside();
        return false;
    }
    int cycles = CycleCount(static_cast<int>(ids.size()));
    m_groups.reserve(size_t(cycles));
    for (int i = 0; i < cycles; ++i) {
        // ids refers to the vector inside cycle, so each pushed copy has its own order. Ten tracks
        // give 127 / 10 + 2 = 14 cycles, and from 128 tracks on there are two.
        Shuffle(ids);
        m_groups.push_back(cycle);
    }
    KeepPositionInside();
    return true;
}

std::wstring CCDPlaylist::GetTracksXml(int& head, int length, const ITrackAttributes&) const
{
    if (length <= 0 || !HasTracks()) {
        return std::wstring();
    }
    head = ClampHead(head, length);
    std::wstring xml;
    int64_t end = std::min<int64_t>(int64_t(head) + length, GetTrackCount());
    for (int64_t p = head; p < end; ++p) {
        int id = GetTrackAt(p);
        if (id == 0) {
            break;
        }
        // The id is negated to give the disc's track number, so id -7 is written as track="7".
        xml +=
            L"<item title=\"\" track=\"" + std::to_wstring(-int64_t(id)) + L"\" album=\"\" artist=\"\" jacket=\"\" />";
    }
    return xml;
}

bool CCDPlaylist::SetTrackCount(int n)
{
    m_groups.clear();
    // A new disc starts with no selection, even when the old position would still fit.
    m_position = -1;
    if (n < 0) {
        return false;
    }
    if (n > 0) {
        CTrackGroup disc;
        // CD ids end at -999.
        n = std::min(n, 999);
        for (int i = 1; i <= n; ++i) {
            disc.Ids().push_back(-i);
        }
        m_groups.push_back(std::move(disc));
    }
    return true;
}

int CCustomPlaylist::Step(int64_t step)
{
    if (m_position == -1) {
        m_position = 0;
        return SelectPosition(0);
    }
    if (m_groups.empty()) {
        m_position = -1;
        return 0;
    }
    int64_t position = int64_t(m_position) + step;
    if (position >= GetTrackCount()) {
        // SelectPosition would send a position past the end back to the first item; -1 makes it
        // clear the selection and return 0, so the list ends. Stepping back below 0 has the same
        // result.
        position = -1;
    }
    return SelectPosition(position);
}

void CCustomPlaylist::SetItems(size_t count)
{
    m_groups.clear();
    if (count == 0) {
        KeepPositionInside();
        return;
    }
    CTrackGroup items;
    // Custom ids run from -1000 down and stay within an int.
    count = std::min<size_t>(count, size_t(INT32_MAX) - 1000);
    for (size_t k = 0; k < count; ++k) {
        items.Ids().push_back(-1000 - static_cast<int>(k));
    }
    m_groups.push_back(std::move(items));
    KeepPositionInside();
}
