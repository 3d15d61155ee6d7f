// The playlist rules: positions, steps, wrap-around, group order, shuffle cycles and the XML fragments.
#include "music/playlists/Playlist.h"
#include "music/playlists/TrackList.h"
#include "TextCount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

namespace {

// A fixed generator, so that every shuffle is the same on every run; counts its calls.
struct FixedRandom {
    // Each Fixture starts from this same seed, so a test's shuffles do not depend on which tests
    // ran before it.
    unsigned state = 12345;
    int calls = 0;
    int operator()()
    {
        ++calls;
        // The state is unsigned so that the multiplication wraps modulo 2^32; with a signed int
        // the overflow would be undefined behaviour.
        state = state * 1103515245u + 12345u;
        // Takes bits 16 to 30 and so yields 0 to 32767; the low bits of such a generator repeat in
        // short cycles.
        return int((state >> 16) & 0x7FFF);
    }
};

struct Fixture {
    FixedRandom random;
    // One entry per storePlaylistId call, in call order and with repeats, so tests can check how
    // often a key was stored as well as which one.
    std::vector<std::wstring> stored;
    CPlaylistServices Services()
    {
        CPlaylistServices s = PortablePlaylistServices();
        // Both lambdas capture this, so the Fixture must stay in place and outlive every playlist
        // holding these services. The tests declare it before their playlists, which are therefore
        // destroyed first.
        s.random = [this] { return random(); };
        s.storePlaylistId = [this](const std::wstring& key) { stored.push_back(key); };
        return s;
    }
};

// With the default sort key and artist, groups tie on both and only their names decide the order,
// as in the genre part of the GroupOrder test.
CTrackGroup Group(const std::wstring& key, const std::wstring& name, std::vector<int> ids,
                  const std::wstring& sortKey = L"A", const std::wstring& artist = L"")
{
    CTrackGroup g;
    g.SetAttribute(kGroupKey, key);
    g.SetAttribute(kGroupName, name);
    g.SetAttribute(kGroupSortKey, sortKey);
    g.SetAttribute(kGroupArtist, artist);
    g.Ids() = std::move(ids);
    return g;
}

// The ids are 1 to n without gaps, but the map is ordered by its string keys, so k10 comes before
// k2. Tests must not expect the ids in numeric order.
std::map<std::wstring, int> Tracks(int n)
{
    std::map<std::wstring, int> map;
    for (int i = 1; i <= n; ++i) {
        map[L"k" + std::to_wstring(i)] = i;
    }
    return map;
}

class NamedTracks : public ITrackAttributes {
public:
    // The leading space is part of the result: it is what separates the attributes from the item
    // tag name in the expected pages.
    std::wstring GetTrackAttributesXml(int id) const override { return L" id=\"" + std::to_wstring(id) + L"\""; }
};

} // namespace

TEST(AllShuffle, CyclesPerTrackCount)
{
    struct Row {
        int tracks;
        int cycles;
    };
    // The expected counts all fit ceil(128 / tracks) + 1. For 3 tracks that is 43 + 1 = 44, for 64
    // it is 2 + 1 = 3, and from 128 tracks on it stays at 2. The pairs 63/64 and 127/128 sit on
    // the two sides of a change.
    const Row rows[] = {{1, 129}, {2, 65}, {3, 44}, {50, 4}, {63, 4}, {64, 3}, {127, 3}, {128, 2}, {1000, 2}};
    for (const Row& row : rows) {
        Fixture f;
        CAllShufflePlaylist list;
        list.SetServices(f.Services());
        ASSERT_TRUE(list.Build(Tracks(row.tracks))) << row.tracks;
        ASSERT_EQ(size_t(row.cycles), list.Groups().size()) << row.tracks;
        for (const CTrackGroup& cycle : list.Groups()) {
            std::vector<int> ids = cycle.Ids();
            std::sort(ids.begin(), ids.end());
            // The size is asserted before the loop indexes ids, and together with the comparison
            // below it proves that a cycle holds each of 1 to n exactly once.
            ASSERT_EQ(size_t(row.tracks), ids.size()) << row.tracks;
            for (int i = 0; i < row.tracks; ++i) {
                ASSERT_EQ(i + 1, ids[size_t(i)]) << row.tracks;
            }
        }
        EXPECT_EQ(row.tracks * row.cycles, list.GetTrackCount());
    }
}

TEST(AllShuffle, BuildKeepsTheFirstSourcesTracksAndRefusesNone)
{
    Fixture f;
    CAllShufflePlaylist list;
    list.SetServices(f.Services());
    // An empty source is refused only while the list has no tracks; the same call at the end of
    // this test succeeds because earlier tracks remain.
    EXPECT_FALSE(list.Build({}));
    EXPECT_TRUE(list.Groups().empty());
    ASSERT_TRUE(list.Build({{L"a", 1}, {L"b", 2}}));
    // A second source adds its tracks (one of them known already) to the first one's.
    ASSERT_TRUE(list.Build({{L"c", 3}, {L"b2", 2}}));
    // Track 2 arrives again under another key, b2, and is recognised by its id. The union is
    // therefore 3 tracks and 44 cycles, not 4 tracks and 33 cycles.
    ASSERT_EQ(size_t(CAllShufflePlaylist::CycleCount(3)), list.Groups().size());
    std::vector<int> ids = list.Groups().back().Ids();
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), ids);
    // The first cycle stays when a source brings nothing.
    EXPECT_TRUE(list.Build({}));
    EXPECT_EQ(size_t(CAllShufflePlaylist::CycleCount(3)), list.Groups().size());
}

TEST(AllShuffle, WrapsAtBothEnds)
{
    Fixture f;
    CAllShufflePlaylist list;
    list.SetServices(f.Services());
    ASSERT_TRUE(list.Build(Tracks(3)));
    // 3 tracks in 44 cycles give 132 positions, the modulus of all the wrapped values below.
    ASSERT_EQ(132, list.GetTrackCount());
    struct Row {
        // 64 bits wide, so a position plus a step can be passed in before it is reduced to the
        // list. As an example of the reduction, -133 becomes -133 + 2 * 132 = 131.
        int64_t in;
        int out;
    };
    const Row clamps[] = {{-1, 131},
                          {0, 0},
                          {131, 131},
                          {132, 0},
                          {-133, 131},
                          {-264, 0},
                          {INT_MAX, int(int64_t(INT_MAX) % 132)},
                          {INT_MIN, int((int64_t(INT_MIN) % 132 + 132) % 132)}};
    for (const Row& row : clamps) {
        EXPECT_EQ(row.out, list.ClampPosition(row.in)) << row.in;
    }
    list.SelectPosition(131);
    list.Step(1);
    EXPECT_EQ(0, list.Position());
    list.Step(-1);
    EXPECT_EQ(131, list.Position());
    // Steps far beyond the list still land inside it.
    list.Step(int64_t(INT_MIN));
    EXPECT_EQ(int(((131 + int64_t(INT_MIN)) % 132 + 132) % 132), list.Position());
    // The position is 63 at this point, so adding INT_MAX would overflow a 32-bit int. The sum has
    // to be formed in 64 bits before the remainder is taken.
    list.Step(int64_t(INT_MAX));
    EXPECT_GE(list.Position(), 0);
    EXPECT_LT(list.Position(), 132);
}

TEST(AllShuffle, TracksPageWrapsAndTrustsNoLength)
{
    Fixture f;
    CAllShufflePlaylist list;
    list.SetServices(f.Services());
    NamedTracks tracks;
    int head = 3;
    EXPECT_EQ(L"", list.GetTracksXml(head, 5, tracks));
    // With no tracks there is nothing to wrap against, so the caller's head is left as it was.
    EXPECT_EQ(3, head);
    ASSERT_TRUE(list.Build(Tracks(64))); // 3 cycles, 192 positions
    head = -1;
    std::wstring page = list.GetTracksXml(head, 3, tracks);
    // The head is both input and output: -1 comes back as 191, the last position, and the page
    // then runs on through 0 and 1.
    EXPECT_EQ(191, head);
    EXPECT_EQ(L"<item id=\"" + std::to_wstring(list.GetTrackAt(191)) + L"\" /><item id=\"" +
                  std::to_wstring(list.GetTrackAt(0)) + L"\" /><item id=\"" + std::to_wstring(list.GetTrackAt(1)) +
                  L"\" />",
              page);
    head = INT_MIN;
    page = list.GetTracksXml(head, INT_MAX, tracks);
    EXPECT_GE(head, 0);
    EXPECT_LT(head, 192);
    // An excessive length is cut to one full round, so each of the 192 positions appears once and
    // the page never grows with the number requested.
    EXPECT_EQ(size_t(192), mt::CountOf(page, L"<item"));
    EXPECT_EQ(L"", list.GetTracksXml(head, 0, tracks));
    EXPECT_EQ(L"", list.GetTracksXml(head, INT_MIN, tracks));
}

TEST(AllShuffle, ShuffleWindowReshufflesTheOppositeCycleUnlessItHoldsTheTrack)
{
    Fixture f;
    CAllShufflePlaylist list;
    list.SetServices(f.Services());
    ASSERT_TRUE(list.Build(Tracks(64))); // cycles at 0, 64, 128
    struct Row {
        // Position -1 stands for no selection, here and in the other tests of this document.
        int position;
        int head;
        int length;
        bool shuffled;
    };
    // The window [0, 10) is opposite position 0 + (192 + 10) / 2 = 101, in the cycle at 64.
    const Row rows[] = {
        {0, 0, 10, true},            // the current track lies in another cycle
        {70, 0, 10, false},          // the current track lies in the opposite cycle
        {-1, 0, 10, true},           // nothing selected
        {0, INT_MAX, INT_MAX, true}, // no overflow: some cycle is picked
        {0, INT_MIN, INT_MIN, true},
    };
    for (const Row& row : rows) {
        list.SelectPosition(row.position);
        // Sampled after the selection and just before the call, so draws made by Build or by
        // earlier rows do not count as a reshuffle.
        int before = f.random.calls;
        list.ShuffleWindow(row.head, row.length);
        // The draw counter reveals a reshuffle without comparing orders, which could by chance
        // come out the same. The cycle holding the current track must stay untouched, or the
        // playing position would suddenly name another track.
        EXPECT_EQ(row.shuffled, f.random.calls > before) << row.position << " " << row.head;
    }
}

TEST(Shuffle, LargeListsStayPermutations)
{
    // 70,000 ids: rand() * (i + 1) no longer fits in 32 bits.
    std::vector<int> ids(70000);
    for (size_t i = 0; i < ids.size(); ++i) {
        ids[i] = int(i);
    }
    // The two ends of the generator's range and a value in the middle. At the top end 32767 *
    // 70000 = 2,293,690,000, which is above the signed 32-bit limit of 2,147,483,647.
    const int highest[] = {32767, 0, 16384};
    for (int r : highest) {
        std::vector<int> shuffled = ids;
        ShuffleIds(shuffled, [r] { return r; });
        std::sort(shuffled.begin(), shuffled.end());
        // The ids start out ascending and unique, so after sorting, a lost or duplicated id makes
        // the vectors differ.
        EXPECT_EQ(ids, shuffled) << r;
    }
}

TEST(Shuffle, TrueModulo)
{
    struct Row {
        int64_t a;
        int64_t n;
        int64_t r;
    };
    // The result lies in [0, n) even for negative a, where the built-in % keeps the sign: -7 % 3
    // is -1, and adding 3 gives 2. INT64_MIN is included because its negation does not fit in 64
    // bits, so the function cannot rely on negating a.
    const Row rows[] = {{7, 3, 1},        {-1, 3, 2}, {-7, 3, 2}, {-3, 3, 0}, {0, 5, 0}, {INT64_MIN + 1, 2, 1},
                        {INT64_MIN, 3, 1}};
    for (const Row& row : rows) {
        EXPECT_EQ(row.r, TrueModulo(row.a, row.n)) << row.a << " " << row.n;
    }
}

// A step in an album playlist moves only among the tracks of the current group. The index inside
// the group is reduced by a true remainder and the group's start is added again; the first album
// covers positions 0 to 2 and the second 3 and 4.
TEST(GroupStep, WrapsInsideTheGroup)
{
    Fixture f;
    CAlbumPlaylist albums;
    albums.SetServices(f.Services());
    albums.InsertGroup(Group(L"a1", L"One", {11, 12, 13}, L"A"));
    albums.InsertGroup(Group(L"a2", L"Two", {21, 22}, L"B"));
    struct Row {
        int from;
        // The large rows need this width: from position 4, index 1 in its group, INT_MAX gives
        // 2^31, which is even, so the step lands on index 0, position 3.
        int64_t step;
        int id;
        int position;
    };
    const Row rows[] = {
        {2, 1, 11, 0},  // last of the album to its first
        {0, -1, 13, 2}, // first to last
        {0, -7, 13, 2}, // far back: a true remainder, not an index below the group
        {1, 0, 12, 1},  // step 0 stays
        {3, 1, 22, 4},  // second album
        {4, 1, 21, 3},  // wraps inside the second album, never into the first
        {4, INT_MAX, 21 + int((1 + int64_t(INT_MAX)) % 2), 3 + int((1 + int64_t(INT_MAX)) % 2)},
        {0, INT_MIN, 11 + int(((int64_t(INT_MIN) % 3) + 3) % 3), int(((int64_t(INT_MIN) % 3) + 3) % 3)},
        {-1, 5, 11, 0}, // nothing selected: the first track
    };
    for (const Row& row : rows) {
        albums.SelectPosition(row.from);
        f.stored.clear();
        // Step returns the id of the track it lands on, while Position gives its place in the
        // whole list, so both are checked.
        EXPECT_EQ(row.id, albums.Step(row.step)) << row.from << " " << row.step;
        EXPECT_EQ(row.position, albums.Position()) << row.from << " " << row.step;
    }
    // Album steps store the album's key; the album playlist never reshuffles.
    albums.SelectPosition(3);
    // Selecting position 3 has already stored a2, so the record is emptied to leave just the keys
    // of the two steps. They go 3 to 4 and back to 3, and the key is stored each time although the
    // group does not change.
    f.stored.clear();
    int calls = f.random.calls;
    albums.Step(1);
    albums.Step(1);
    EXPECT_EQ((std::vector<std::wstring>{L"a2", L"a2"}), f.stored);
    EXPECT_EQ(calls, f.random.calls);
}

TEST(GroupStep, ArtistGroupReshufflesOnEachWrap)
{
    Fixture f;
    CArtistPlaylist artists;
    artists.SetServices(f.Services());
    artists.InsertGroup(Group(L"r1", L"Artist", {1, 2, 3, 4, 5}));
    artists.SelectPosition(0);
    // The baseline is taken after the insertion and the selection, so any draws made there do not
    // count.
    int calls = f.random.calls;
    for (int i = 0; i < 4; ++i) {
        artists.Step(1);
    }
    EXPECT_EQ(calls, f.random.calls); // no wrap yet
    artists.Step(1);                  // wraps: five ids shuffled with four draws
    EXPECT_EQ(calls + 4, f.random.calls);
    EXPECT_EQ(0, artists.Position());
    // Going backwards over the start of the group counts as a wrap too: 0 - 1 lands on 4 and costs
    // another four draws.
    artists.Step(-1);
    EXPECT_EQ(calls + 8, f.random.calls);
    EXPECT_EQ(4, artists.Position());
}

TEST(CustomStep, StopsAtTheEnd)
{
    Fixture f;
    CCustomPlaylist custom;
    custom.SetServices(f.Services());
    custom.SetItems(2);
    // Item i has the id -1000 - i. The ids are negative, so they cannot be confused with the 0
    // that Step returns when there is no track.
    ASSERT_EQ((std::vector<int>{-1000, -1001}), custom.Groups().front().Ids());
    EXPECT_EQ(-1000, custom.Step(1)); // nothing selected: the first item
    EXPECT_EQ(-1001, custom.Step(1));
    EXPECT_EQ(0, custom.Step(1));
    // Running off the end clears the selection instead of wrapping, so a following Step(1) would
    // begin at the first item again.
    EXPECT_EQ(-1, custom.Position());
    custom.SelectPosition(0);
    // Leaving the list at the front ends it in the same way as leaving it at the back.
    EXPECT_EQ(0, custom.Step(-1));
    EXPECT_EQ(-1, custom.Position());
    custom.SelectPosition(1);
    // From position 1 this sum exceeds a 32-bit int. If it wrapped round to a negative or small
    // number, the end could be missed.
    EXPECT_EQ(0, custom.Step(INT_MAX));
    custom.SelectPosition(1);
    EXPECT_EQ(0, custom.Step(INT_MIN));
    custom.SetItems(0);
    EXPECT_FALSE(custom.HasTracks());
}

TEST(Positions, ReplacedGroupsKeepAPositionInsideThemAndDropOneBeyond)
{
    Fixture f;
    CCustomPlaylist custom;
    custom.SetServices(f.Services());
    custom.SetItems(4);
    custom.SelectPosition(1);
    // Replacing the items looks only at whether the old position still exists: 1 is inside 3 items
    // and stays, while 2 is beyond the single item set further down and becomes -1.
    custom.SetItems(3);
    EXPECT_EQ(1, custom.Position()) << "still inside: kept";
    custom.SelectPosition(2);
    custom.SetItems(1);
    EXPECT_EQ(-1, custom.Position());
    custom.SetItems(2);
    custom.SelectPosition(1);
    custom.SetItems(0);
    EXPECT_EQ(-1, custom.Position());

    CAllShufflePlaylist all;
    all.SetServices(f.Services());
    ASSERT_TRUE(all.Build(Tracks(64))); // 3 cycles, 192 positions
    all.SelectPosition(150);
    ASSERT_TRUE(all.Build(Tracks(64)));
    // Rebuilding gives 192 positions again, so 150 remains valid. Only the position is promised
    // here, not that the same track still lies there.
    EXPECT_EQ(150, all.Position());
    all.ClearGroups();
    EXPECT_EQ(-1, all.Position());

    CAlbumPlaylist albums;
    albums.SetServices(f.Services());
    albums.InsertGroup(Group(L"a1", L"One", {11, 12, 13}, L"A"));
    albums.SelectPosition(2);
    albums.ClearGroups();
    EXPECT_EQ(-1, albums.Position());
}

TEST(Positions, ClampSelectAndGroupSize)
{
    Fixture f;
    CAlbumPlaylist albums;
    albums.SetServices(f.Services());
    // An empty list has no valid position to clamp to, so the result is -1 and not 0.
    EXPECT_EQ(-1, albums.ClampPosition(0));
    EXPECT_EQ(0, albums.GetGroupSizeAt());
    EXPECT_EQ(0, albums.SelectPosition(0));
    albums.InsertGroup(Group(L"a1", L"One", {11, 12, 13}, L"A"));
    albums.InsertGroup(Group(L"", L"Two", {21, 22}, L"B"));
    struct Clamp {
        int64_t in;
        int out;
    };
    // Album positions stop at the ends, 0 and 4 here, whereas the shuffle list wraps: 5 becomes 4,
    // not 0.
    for (const Clamp& row : {Clamp{-5, 0}, Clamp{0, 0}, Clamp{4, 4}, Clamp{5, 4}, Clamp{INT_MAX, 4}}) {
        EXPECT_EQ(row.out, albums.ClampPosition(row.in)) << row.in;
    }
    EXPECT_EQ(3, albums.GetGroupSizeAt()); // nothing selected: the first group
    f.stored.clear();
    // Position 4 is index 1 of the second group, as the first group takes up positions 0 to 2.
    EXPECT_EQ(22, albums.SelectPosition(4));
    EXPECT_EQ(2, albums.GetGroupSizeAt());
    EXPECT_TRUE(f.stored.empty()); // a group without key stores nothing
    EXPECT_EQ(12, albums.SelectPosition(1));
    EXPECT_EQ((std::vector<std::wstring>{L"a1"}), f.stored);
    // Beyond the end: the first track, nothing stored.
    EXPECT_EQ(11, albums.SelectPosition(99));
    EXPECT_EQ(0, albums.Position());
    EXPECT_EQ(size_t(1), f.stored.size());
    // A negative position clears the selection and returns 0, while one beyond the end falls back
    // to the first track.
    EXPECT_EQ(0, albums.SelectPosition(-3));
    EXPECT_EQ(-1, albums.Position());
    // Reading a track neither clamps nor wraps: 5 is one past the last position and gives 0, the
    // value for no track.
    EXPECT_EQ(0, albums.GetTrackAt(5));
    EXPECT_EQ(0, albums.GetTrackAt(-1));
}

// The search begins in the current group, goes on through the later ones and then wraps to the
// first. The groups cover positions 0-1, 2-3 and 4-5, and track 1 is in each of them, so the
// position found shows where the search began.
TEST(Positions, FindTrackPrefersTheCurrentGroup)
{
    Fixture f;
    CAlbumPlaylist albums;
    albums.SetServices(f.Services());
    albums.InsertGroup(Group(L"g0", L"A", {1, 2}, L"A"));
    albums.InsertGroup(Group(L"g1", L"B", {3, 1}, L"B"));
    albums.InsertGroup(Group(L"g2", L"C", {1, 4}, L"C"));
    struct Row {
        int from;
        int id;
        int found;
    };
    const Row rows[] = {
        {-1, 1, 0}, // from the first group
        {2, 1, 3},  // in the current group
        {4, 1, 4},  // in the current (last) group
        {2, 2, 1},  // only in the first group: wraps to it
        {4, 3, 2},  // wraps past the first group to the second
        {1, 9, -1}, // nowhere
        {1, 0, -1}, // id 0
    };
    for (const Row& row : rows) {
        albums.SelectPosition(row.from);
        EXPECT_EQ(row.found, albums.FindTrack(row.id)) << row.from << " " << row.id;
        // The search also moves the selection to what it found. A failed search leaves -1, so the
        // caller loses the earlier position.
        EXPECT_EQ(row.found, albums.Position()) << row.from << " " << row.id;
    }
    f.stored.clear();
    albums.SelectPosition(-1);
    albums.FindTrack(4);
    // Finding a track stores its group's key just as selecting it does; track 4 is at position 5,
    // in g2.
    EXPECT_EQ((std::vector<std::wstring>{L"g2"}), f.stored);
}

TEST(Positions, FindTrackInTheCurrentShuffleCycle)
{
    Fixture f;
    CAllShufflePlaylist list;
    list.SetServices(f.Services());
    ASSERT_TRUE(list.Build(Tracks(64))); // cycles of 64 at 0, 64, 128
    for (int from : {0, 70, 191}) {
        list.SelectPosition(from);
        // Integer division rounds down to the start of the cycle: 70 / 64 * 64 = 64 and 191 / 64 *
        // 64 = 128. As each cycle holds every track, the search need not leave it.
        int cycleStart = from / 64 * 64;
        int found = list.FindTrack(7);
        EXPECT_GE(found, cycleStart) << from;
        EXPECT_LT(found, cycleStart + 64) << from;
        EXPECT_EQ(7, list.GetTrackAt(found));
    }
}

// Switches to the group with the given key while keeping the current track, and so succeeds only
// if that group contains the track too. On failure the position stays where it was.
TEST(Positions, SelectInGroup)
{
    Fixture f;
    CAlbumPlaylist albums;
    albums.SetServices(f.Services());
    EXPECT_FALSE(albums.SelectInGroup(L"r1"));
    albums.InsertGroup(Group(L"r1", L"A", {1, 2}, L"A"));
    albums.InsertGroup(Group(L"r2", L"B", {3, 2}, L"B"));
    albums.SelectPosition(1);                  // track 2 in r1
    EXPECT_FALSE(albums.SelectInGroup(L"R2")); // exact comparison
    EXPECT_EQ(1, albums.Position());
    EXPECT_TRUE(albums.SelectInGroup(L"r2"));
    // Track 2 is index 1 of r2, which starts at position 2, so the selection moves from 1 to 3.
    EXPECT_EQ(3, albums.Position());
    albums.SelectPosition(2); // track 3 is not in r1
    EXPECT_FALSE(albums.SelectInGroup(L"r1"));
    EXPECT_EQ(2, albums.Position());
}

// Groups are ordered by sort key, then artist, then name. A group counts as a duplicate when
// artist and name match ignoring case and the ids are the same in whatever order; the group
// inserted first is the one that stays.
TEST(GroupOrder, InsertSortsAndDropsDuplicates)
{
    Fixture f;
    CAlbumPlaylist albums;
    albums.SetServices(f.Services());
    // (key, name, ids, sort key, artist)
    albums.InsertGroup(Group(L"k1", L"Blue", {1, 2}, L"B", L"Band"));
    albums.InsertGroup(Group(L"k2", L"Alpha", {3}, L"B", L"Band"));
    albums.InsertGroup(Group(L"k3", L"Zulu", {4}, L"A", L"Zed"));
    albums.InsertGroup(Group(L"k4", L"Red", {5}, L"B", L"Abel"));
    albums.InsertGroup(Group(L"k5", L"Any", {6}, L"ZZ", L""));
    albums.InsertGroup(Group(L"k6", L"blue", {2, 1}, L"B", L"BAND"));    // same album, other case and order
    albums.InsertGroup(Group(L"k7", L"Blue", {1, 2, 9}, L"B", L"Band")); // other tracks: kept
    albums.InsertGroup(Group(L"k8", L"Blue", {1, 2}, L"B", L"Other"));   // other artist: kept
    albums.InsertGroup(Group(L"k9", L"Lower", {7}, L"b", L"Band"));      // ordinal: "b" after "ZZ"
    std::vector<std::wstring> keys;
    for (const CTrackGroup& g : albums.Groups()) {
        keys.push_back(g.GetAttribute(kGroupKey));
    }
    // k6 is missing as the duplicate of k1. k7 ties with k1 on sort key, artist and name and
    // stands before it, so a new group goes in front of its equals.
    EXPECT_EQ((std::vector<std::wstring>{L"k3", L"k4", L"k2", L"k7", L"k1", L"k8", L"k5", L"k9"}), keys);
    // Album groups keep their order of tracks.
    EXPECT_EQ((std::vector<int>{1, 2}), albums.Groups()[4].Ids());

    CGenrePlaylist genres;
    genres.SetServices(f.Services());
    genres.InsertGroup(Group(L"g1", L"rock", {1, 2, 3, 4, 5, 6}));
    genres.InsertGroup(Group(L"g2", L"Jazz", {7}));
    // The same six ids in reverse: the ids have to be compared regardless of order, or this group
    // would be added a second time.
    genres.InsertGroup(Group(L"g3", L"ROCK", {6, 5, 4, 3, 2, 1}));
    genres.InsertGroup(Group(L"g4", L"ambient", {}));
    // Only the duplicate is dropped; g4 has no tracks and is still inserted.
    ASSERT_EQ(size_t(3), genres.Groups().size());
    EXPECT_EQ(L"g4", genres.Groups()[0].GetAttribute(kGroupKey));
    EXPECT_EQ(L"g2", genres.Groups()[1].GetAttribute(kGroupKey));
    EXPECT_EQ(L"g1", genres.Groups()[2].GetAttribute(kGroupKey));
    std::vector<int> ids = genres.Groups()[2].Ids();
    // Sorted before the comparison, so this test does not tie a genre group to a particular track
    // order.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5, 6}), ids);
}

// The key is the first letter if it is A to Z, otherwise ZZ, which an ordinal comparison puts
// after every single capital. A leading article in any case is skipped together with the
// whitespace after it, but only in names longer than 5 characters: The Band gives B, The B gives
// T.
TEST(GroupOrder, AlbumArtistSortKeys)
{
    struct Row {
        const wchar_t* artist;
        const wchar_t* key;
    };
    const Row rows[] = {
        {L"The Band", L"B"},
        {L"the beatles", L"ZZ"}, // the rest starts with a lower-case letter
        {L"THE  \tBirds", L"B"},
        {L"The B", L"T"}, // not longer than 5: the article stays
        {L"The", L"T"},
        {L"abba", L"ZZ"},
        {L"Zed", L"Z"},
        {L"\x00DCber", L"ZZ"},
        {L"The \x4E02\x4E02Moon", L"M"},
        {L"", L"ZZ"},
        {L"The     ", L"ZZ"},
        {L"Theme", L"T"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(row.key, AlbumArtistSortKey(row.artist)) << row.artist;
    }
}

TEST(Xml, GroupsAndJackets)
{
    Fixture f;
    CAlbumPlaylist albums;
    albums.SetServices(f.Services());
    // The name is given already escaped and must reach the title unchanged; escaping it again
    // would turn &amp; into &amp;amp;. Jacket paths are raw and are escaped on output.
    CTrackGroup a = Group(L"a1", L"Rock &amp; Roll", {1, 2}, L"A", L"Band");
    a.SetAttribute(100, L"C:\\Art & Co\\\"x\".jpg");
    // Attribute 101 is left unset, and this one must not show up in the album's jacket list.
    a.SetAttribute(102, L"C:\\skipped.jpg");
    albums.InsertGroup(a);
    EXPECT_EQ(
        L"<c title=\"Rock &amp; Roll\" jacket=\"C:\\Art &amp; Co\\&quot;x&quot;.jpg\" num=\"2\" artist=\"Band\" />",
        albums.GetGroupsXml());

    CArtistPlaylist artists;
    artists.SetServices(f.Services());
    CTrackGroup r = Group(L"r1", L"Band", {1, 2});
    r.SetAttribute(100, L"a.jpg");
    r.SetAttribute(101, L"b<c.jpg");
    artists.InsertGroup(r);
    // An artist group joins its jackets with a bar, and each path is escaped.
    EXPECT_EQ(L"<c title=\"Band\" jacket=\"a.jpg|b&lt;c.jpg\" num=\"2\" />", artists.GetGroupsXml());

    CAllShufflePlaylist all;
    all.SetServices(f.Services());
    ASSERT_TRUE(all.Build(Tracks(64)));
    EXPECT_EQ(L"<c num=\"64\" /><c num=\"64\" /><c num=\"64\" />", all.GetGroupsXml());
}

TEST(Xml, TrackPages)
{
    Fixture f;
    NamedTracks tracks;
    CAlbumPlaylist albums;
    albums.SetServices(f.Services());
    int head = 2;
    EXPECT_EQ(L"", albums.GetTracksXml(head, 3, tracks));
    albums.InsertGroup(Group(L"a1", L"One", {11, 12, 13}, L"A"));
    albums.InsertGroup(Group(L"a2", L"Two", {21, 22}, L"B"));
    struct Row {
        int head;
        int length;
        // The head is moved back until a full page fits: head 4 with length 2 in a list of 5
        // becomes 5 - 2 = 3. A page longer than the list starts at 0, and a length of 0 leaves the
        // head alone.
        int newHead;
        std::wstring xml;
    };
    const Row rows[] = {
        {0, 2, 0, L"<item id=\"11\" /><item id=\"12\" />"},
        {4, 2, 3, L"<item id=\"21\" /><item id=\"22\" />"},
        {-4, 1, 0, L"<item id=\"11\" />"},
        {1, 99, 0, L"<item id=\"11\" /><item id=\"12\" /><item id=\"13\" /><item id=\"21\" /><item id=\"22\" />"},
        {INT_MAX, INT_MAX, 0,
         L"<item id=\"11\" /><item id=\"12\" /><item id=\"13\" /><item id=\"21\" /><item id=\"22\" />"},
        {INT_MIN, 1, 0, L"<item id=\"11\" />"},
        {2, 0, 2, L""},
    };
    for (const Row& row : rows) {
        // The call overwrites its head argument, so it gets a copy and the row keeps the input for
        // the failure message.
        int h = row.head;
        EXPECT_EQ(row.xml, albums.GetTracksXml(h, row.length, tracks)) << row.head << " " << row.length;
        EXPECT_EQ(row.newHead, h) << row.head << " " << row.length;
    }

    CCDPlaylist cd;
    // Zero is a valid count that leaves the list without tracks; a negative count is refused.
    EXPECT_TRUE(cd.SetTrackCount(0));
    EXPECT_FALSE(cd.HasTracks());
    EXPECT_FALSE(cd.SetTrackCount(-1));
    ASSERT_TRUE(cd.SetTrackCount(2));
    head = 5;
    // The items are numbered from 1 by the playlist itself, and the attributes offered by
    // NamedTracks are not used.
    EXPECT_EQ(L"<item title=\"\" track=\"1\" album=\"\" artist=\"\" jacket=\"\" />"
              L"<item title=\"\" track=\"2\" album=\"\" artist=\"\" jacket=\"\" />",
              cd.GetTracksXml(head, 10, tracks));
    EXPECT_EQ(0, head);
}

TEST(TrackItems, AttributesAndSupportedFiles)
{
    CTrackItem item;
    item.title = L"T &amp; U";
    item.album = L"Al";
    item.artist = L"Ar";
    EXPECT_EQ(L" title=\"T &amp; U\" album=\"Al\" artist=\"Ar\"", item.GetXmlAttributes());
    item.jacket = L"C:\\Cache\\&amp;sl;x\".jpg";
    // The jacket path is treated as raw text, so even an &amp; inside it is escaped again, while
    // title, album and artist go out as they are. An empty jacket produces no attribute, as the
    // check before shows.
    EXPECT_EQ(L" title=\"T &amp; U\" album=\"Al\" artist=\"Ar\" jacket=\"C:\\Cache\\&amp;amp;sl;x&quot;.jpg\"",
              item.GetXmlAttributes());

    CTrackList list;
    // The placeholder takes index 0, so real tracks start at 1 and an id of 0 can mean no track.
    // Reset puts the list back to this state, not to size 0.
    EXPECT_EQ(1, list.Size()); // the placeholder
    EXPECT_EQ(1, list.Append(item));
    list.SetJacket(1, L"j<1>.jpg");
    // The list returns the path as it was set; escaping happens only when the XML is built.
    EXPECT_EQ(L"j<1>.jpg", list.Jacket(1));
    EXPECT_NE(std::wstring::npos, list.GetXmlAttributes(1).find(L"jacket=\"j&lt;1&gt;.jpg\""));
    // An index beyond the list gives an empty string.
    EXPECT_EQ(L"", list.GetXmlAttributes(5));
    list.Reset();
    EXPECT_EQ(1, list.Size());

    struct Row {
        const wchar_t* path;
        bool supported;
    };
    // Only the last extension of the file name counts, in either case: a dot in a folder name is
    // ignored, and dsf without a dot is a plain name. An empty path is accepted.
    const Row rows[] = {{L"a.DSF", false},
                        {L"C:\\m\\b.dsf", false},
                        {L"a.dsf.mp3", true},
                        {L"C:\\x.dsf\\a.wav", true},
                        {L"C:\\x.dsf\\noext", true},
                        {L"a.dsff", true},
                        {L"dsf", true},
                        {L".dsf", false},
                        {L"", true}};
    for (const Row& row : rows) {
        EXPECT_EQ(row.supported, IsSupportedFile(row.path)) << row.path;
    }
}
