// Drives the playlists with operations read from the input and checks what must always hold: a position
// inside the list or -1, steps and pages within it whatever head, length and step the movie sends, groups
// kept sorted and free of duplicates, every shuffle cycle a permutation of the tracks.
#include "music/playlists/Playlist.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Turns the input bytes into a sequence of playlist calls and aborts at the first broken rule. The
// first byte seeds the random source of the shuffles; after it, an operation takes one opcode
// byte, whose value modulo 10 picks the action and whose high four bits modulo 4 pick one of four
// lists, and then the argument bytes that action reads. The lists live for the whole input, so an
// operation meets the state left by the earlier ones. The shuffle and custom lists are checked
// after an operation even when another list was picked, because two of the actions change them
// whatever the opcode's high bits say.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Empty() const { return m_at >= m_size; }
    // Past the end it gives 0 and does not advance, so an operation cut short by the end of the
    // input still runs, with zeros for the missing bytes.
    uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
    int32_t Int()
    {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            v = (v << 8) | Byte();
        }
        int32_t out;
        // Copies the bits, so values from 0x80000000 up become negative numbers: the bytes FF FF
        // FF FE give -2.
        std::memcpy(&out, &v, sizeof out);
        return out;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

class NoTracks : public ITrackAttributes {
public:
    std::wstring GetTrackAttributesXml(int) const override { return std::wstring(); }
};

// Stays active when NDEBUG is defined, unlike assert. The abort is what makes the fuzzer report
// the input as a crash.
#define Check(condition)                                                                                               \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "failed at line %d: %s\n", __LINE__, #condition);                                     \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

void CheckPosition(const CPlaylist& list)
{
    int p = list.Position();
    // max(1, count) lets position 0 pass for an empty list, beside -1; with three tracks 0 to 2
    // pass.
    Check(p == -1 || (p >= 0 && p < std::max(1, list.GetTrackCount())));
}

bool Contains(const CPlaylist& list, int id)
{
    for (const CTrackGroup& g : list.Groups()) {
        if (std::find(g.Ids().begin(), g.Ids().end(), id) != g.Ids().end()) {
            return true;
        }
    }
    return false;
}

size_t Items(const std::wstring& xml)
{
    size_t n = 0;
    // Closing tags are not counted, since their slash stands between "<" and "item".
    for (size_t at = xml.find(L"<item"); at != std::wstring::npos; at = xml.find(L"<item", at + 1)) {
        ++n;
    }
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Reader in(data, size);
    unsigned seed = in.Byte();
    CPlaylistServices services = PortablePlaylistServices();
    // Draws depend on the input's first byte alone, so a failing input replays with the same
    // numbers. The lambda holds seed by reference; seed is declared before the lists and so
    // outlives them.
    services.random = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) & 0x7FFF);
    };
    CAlbumPlaylist albums;
    CArtistPlaylist artists;
    CAllShufflePlaylist all;
    CCustomPlaylist custom;
    CPlaylist* lists[] = {&albums, &artists, &all, &custom};
    for (CPlaylist* list : lists) {
        list->SetServices(services);
    }
    NoTracks tracks;
    const wchar_t* names[] = {L"a", L"B", L"b", L"c", L"The x"};
    while (!in.Empty()) {
        uint8_t op = in.Byte();
        // Opcode 0x25 is 37: 37 % 10 runs case 7, and 2 % 4 picks the shuffle list.
        CPlaylist& list = *lists[(op >> 4) % 4];
        switch (op % 10) {
        case 0: { // a group
            CTrackGroup g;
            g.SetAttribute(kGroupName, names[in.Byte() % 5]);
            g.SetAttribute(kGroupSortKey, AlbumArtistSortKey(names[in.Byte() % 5]));
            g.SetAttribute(kGroupArtist, names[in.Byte() % 5]);
            int n = in.Byte() % 6;
            for (int i = 0; i < n; ++i) {
                // Ids run from 1 to 8, so repeats are frequent, and 0 stays free to mean "no
                // track" in the checks of cases 2 and 4.
                g.Ids().push_back(1 + in.Byte() % 8);
            }
            // The group's bytes are consumed before this test, so the rest of the input is read
            // alike whichever list was picked.
            if (&list != &all && &list != &custom) {
                list.InsertGroup(g);
                const auto& groups = list.Groups();
                for (size_t i = 1; i < groups.size(); ++i) {
                    // Neighbours may tie; what must not happen is that a later group sorts before
                    // an earlier one.
                    Check(!list.IsGroupBefore(groups[i], groups[i - 1]));
                }
            }
            break;
        }
        case 1: { // a build of the shuffle cycles
            std::map<std::wstring, int> map;
            int n = in.Byte() % 140;
            for (int i = 0; i < n; ++i) {
                // Different keys may carry the same id, from 1 to 256, so the build has to drop
                // repeats for the check below to hold.
                map[std::to_wstring(i)] = 1 + in.Byte();
            }
            all.Build(map);
            for (const CTrackGroup& cycle : all.Groups()) {
                std::vector<int> a = cycle.Ids();
                std::vector<int> b = all.Groups().front().Ids();
                std::sort(a.begin(), a.end());
                std::sort(b.begin(), b.end());
                // Sorted copies compare the cycles regardless of order: each must hold the first
                // cycle's ids, none of them twice.
                Check(a == b && std::adjacent_find(a.begin(), a.end()) == a.end());
            }
            break;
        }
        case 2: {
            int id = list.Step(in.Int());
            Check(id == 0 || Contains(list, id));
            break;
        }
        case 3: {
            int64_t p = in.Int();
            int c = list.ClampPosition(p);
            Check(list.GetTrackCount() == 0 ? c == -1 : (c >= 0 && c < list.GetTrackCount()));
            break;
        }
        case 4: {
            int id = list.SelectPosition(in.Int());
            Check(id == 0 || Contains(list, id));
            break;
        }
        case 5: {
            // Ids 0 and 9 are in no group made by case 0, so misses are tried as well as hits.
            int found = list.FindTrack(in.Byte() % 10);
            Check(found == list.Position());
            break;
        }
        case 6: {
            int head = in.Int();
            int length = in.Int();
            std::wstring xml = list.GetTracksXml(head, length, tracks);
            // The length is raised to 0 before the cast; a negative one would otherwise become a
            // huge size_t and let any count pass.
            Check(Items(xml) <= size_t(std::max(0, length)));
            Check(xml.empty() || (head >= 0 && head < list.GetTrackCount()));
            break;
        }
        case 7:
            list.ShuffleWindow(in.Int(), in.Int());
            break;
        case 8:
            custom.SetItems(in.Byte() % 5);
            break;
        case 9:
            list.SelectInGroup(names[in.Byte() % 5]);
            break;
        }
        // Every move lands inside the list, and replacing the groups keeps no position beyond them.
        CheckPosition(list);
        CheckPosition(all);
        CheckPosition(custom);
    }
    return 0;
}
