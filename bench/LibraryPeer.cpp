// The library benchmark's peer, built natively by bench/library_bench.sh: the same library file the board's
// service stand-in serves (written by library_bench.exe), listed as the board lists it, plainly in C++. Timed
// apart: "parse", the file's rows split into fields (what the stand-in does when the service opens), and
// "list", what the board does with the service open: the tracks (XML-escaped texts, a path map and a key map),
// the album, artist and genre groups with their members in member order, groups sorted as the board sorts them
// (albums by sort key, artist and title; the others by title, case folded), the members of artists and genres
// and the all-shuffle cycles shuffled, then the whole-playlist document. The file is read before the clock
// starts. Prints "peer<TAB>parse<TAB>list<TAB>groups<TAB>members<TAB>characters".
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// One parsed line of the library file. The values stay in file order as number and text pairs and
// are searched linearly, which suits rows with few properties.
struct Row {
    std::string kind;
    // List joins a member row to its group by comparing this with the group's property -1.
    std::string scope; // the folder, or the group key of a member row
    std::string groupKind;
    std::vector<std::pair<int, std::string>> values;

    // The first pair with the number wins if a property is repeated. A missing property yields a
    // shared empty string, so callers can hold the reference without testing for absence;
    // otherwise it points into the row and lasts only as long as the row.
    const std::string& Get(int property) const
    {
        static const std::string none;
        for (const auto& v : values) {
            if (v.first == property) {
                return v.second;
            }
        }
        return none;
    }
};

// Undoes the backslash escapes in one pass. Consuming both characters of a pair keeps an escaped
// backslash followed by the letter t from turning into a tab. A backslash before any other
// character, or at the very end, is kept as it stands.
std::string Unescape(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size() && (s[i + 1] == 't' || s[i + 1] == 'n' || s[i + 1] == '\\')) {
            out += s[i + 1] == 't' ? '\t' : s[i + 1] == 'n' ? '\n' : '\\';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::vector<Row> Parse(const std::string& text)
{
    std::vector<Row> rows;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::vector<std::string> fields;
        // The bound is inclusive so that a tab right before the line end still gives an empty last
        // field. For "a<TAB>b" with end at 3, the fields start at 0 and 2, then f becomes 4 and
        // the loop stops.
        for (size_t f = at; f <= end;) {
            size_t tab = std::min(text.find('\t', f), end);
            fields.push_back(text.substr(f, tab - f));
            f = tab + 1;
        }
        at = end + 1;
        // Blank lines, comment lines and lines without a second field produce no row.
        if (fields.size() < 2 || fields[0].empty() || fields[0][0] == '#') {
            continue;
        }
        Row row;
        row.kind = fields[0];
        // Unescaping comes after the split, so a tab or line break inside a value cannot be taken
        // for a separator.
        row.scope = Unescape(fields[1]);
        size_t first = 2;
        // A group row carries its kind as a third field, before the properties; in the other rows
        // the properties start right after the scope.
        if (row.kind == "group" && fields.size() > 2) {
            row.groupKind = fields[2];
            first = 3;
        }
        for (size_t i = first; i < fields.size(); ++i) {
            // Only the first equals sign separates, so "-3=a=b" becomes property -3 with the text
            // "a=b". A field without one is dropped.
            size_t eq = fields[i].find('=');
            if (eq != std::string::npos) {
                row.values.emplace_back(std::atoi(fields[i].substr(0, eq).c_str()), Unescape(fields[i].substr(eq + 1)));
            }
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Both kinds of quote are replaced too, because the results are pasted into double-quoted
// attributes.
std::string EscapeXml(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Returns a negative, zero or positive number, comparing byte by byte. When one text is a prefix
// of the other the shorter comes first: "Abc" against "abcd" gives -1.
int CompareNoCase(const std::string& a, const std::string& b)
{
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // The cast matters because tolower is undefined for negative values other than EOF, which
        // a signed char above 127 would become.
        int x = std::tolower(static_cast<unsigned char>(a[i])), y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return a.size() < b.size() ? -1 : a.size() > b.size();
}

struct Track {
    std::string key, path, title, album, artist;
};

// The ids index the track table and are never empty in a group that gets listed.
struct Group {
    std::string key, title, artist, sortKey;
    std::vector<int> ids;
};

struct Listing {
    std::string xml;
    int groups = 0;
    int members = 0;
};

// Indexes the rows by pointer, so they must stay in place during the call. Tracks are registered
// first, because groups resolve their members through the key map.
Listing List(const std::vector<Row>& rows)
{
    // A fixed seed repeats the same shuffles on each run with the same library. The generator is
    // shared, so the order of the groupsOf calls and the cycles below affects the result.
    std::mt19937 random(1);
    // Slot 0 is a placeholder, so real tracks are numbered from 1.
    std::vector<Track> tracks(1);
    std::unordered_map<std::string, int> paths;
    std::map<std::string, int> keys;
    std::unordered_map<std::string, std::vector<const Row*>> members;
    std::map<std::string, std::vector<const Row*>> groupRows;
    for (const Row& row : rows) {
        if (row.kind == "member") {
            members[row.scope].push_back(&row);
        } else if (row.kind == "group") {
            groupRows[row.groupKind].push_back(&row);
        }
    }
    for (const Row& row : rows) {
        if (row.kind != "track") {
            continue;
        }
        Track t{row.Get(-1), row.Get(224), EscapeXml(row.Get(-3)), EscapeXml(row.Get(216)), EscapeXml(row.Get(214))};
        // A second track with a known path adds no entry; its key is pointed at the first one's
        // index, so members naming either key reach the same track.
        auto known = paths.find(t.path);
        if (known != paths.end()) {
            keys[t.key] = known->second;
            continue;
        }
        int index = int(tracks.size());
        paths.emplace(t.path, index);
        keys[t.key] = index;
        tracks.push_back(std::move(t));
    }
    auto groupsOf = [&](const std::string& kind, bool album, bool shuffle) {
        std::vector<Group> groups;
        for (const Row* row : groupRows[kind]) {
            Group g{row->Get(-1),
                    EscapeXml(row->Get(-3)),
                    album ? EscapeXml(row->Get(214)) : std::string(),
                    album ? EscapeXml(row->Get(215)) : std::string(),
                    {}};
            std::vector<std::pair<int, const Row*>> own;
            for (const Row* member : members[g.key]) {
                own.emplace_back(std::atoi(member->Get(-4).c_str()), member);
            }
            // Members without a position read as 0, and equal positions keep their file order
            // because the sort is stable.
            std::stable_sort(own.begin(), own.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& member : own) {
                auto it = keys.find(member.second->Get(199));
                // Members whose track key is unknown are left out, and a group left with none is
                // not listed.
                if (it != keys.end()) {
                    g.ids.push_back(it->second);
                }
            }
            if (!g.ids.empty()) {
                if (shuffle) {
                    std::shuffle(g.ids.begin(), g.ids.end(), random);
                }
                groups.push_back(std::move(g));
            }
        }
        std::stable_sort(groups.begin(), groups.end(), [&](const Group& a, const Group& b) {
            int c = album ? a.sortKey.compare(b.sortKey) : 0;
            if (c == 0 && album) {
                c = CompareNoCase(a.artist, b.artist);
            }
            if (c == 0) {
                c = CompareNoCase(a.title, b.title);
            }
            return c < 0;
        });
        return groups;
    };
    std::vector<Group> albums = groupsOf("101", true, false);
    std::vector<Group> artists = groupsOf("110", false, true);
    std::vector<Group> genres = groupsOf("111", false, true);
    std::vector<int> all;
    for (const auto& entry : keys) {
        all.push_back(entry.second);
    }
    // Several keys can share one index, and unique removes only neighbours, so the sort has to
    // come first.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    Listing listing;
    std::string& xml = listing.xml;
    xml = "<arg><allshuffle>";
    // The emptiness test runs before the division and so prevents a division by zero. With 10
    // tracks there are 127 / 10 + 2 = 14 cycles, with 200 there are 2.
    for (size_t cycle = 0; !all.empty() && cycle < 127 / all.size() + 2; ++cycle) {
        std::shuffle(all.begin(), all.end(), random);
        xml += "<c num=\"" + std::to_string(all.size()) + "\" />";
    }
    // Titles and artists were escaped when the groups were built, so they are appended directly.
    // The totals add up over all three sections, so a track in an album and a genre counts once in
    // each.
    auto render = [&](const std::vector<Group>& groups, bool album) {
        for (const Group& g : groups) {
            xml += "<c title=\"" + g.title + "\" num=\"" + std::to_string(g.ids.size()) + "\"";
            if (album) {
                xml += " artist=\"" + g.artist + "\"";
            }
            xml += " />";
            ++listing.groups;
            listing.members += int(g.ids.size());
        }
    };
    xml += "</allshuffle><artist>";
    render(artists, false);
    xml += "</artist><genre>";
    render(genres, false);
    xml += "</genre><album>";
    render(albums, true);
    xml += "</album></arg>";
    return listing;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: library_peer <library file>\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    std::stringstream bytes;
    bytes << file.rdbuf();
    const std::string text = bytes.str();
    // A failed open or read and an empty file end here with code 1, before anything is timed.
    if (!file || text.empty()) {
        std::fprintf(stderr, "library_peer: %s not read\n", argv[1]);
        return 1;
    }
    using clock = std::chrono::steady_clock;
    auto t0 = clock::now();
    std::vector<Row> rows = Parse(text);
    auto t1 = clock::now();
    Listing listing = List(rows);
    auto t2 = clock::now();
    std::printf("peer\t%.1f\t%.1f\t%d\t%d\t%zu\n", std::chrono::duration<double, std::milli>(t1 - t0).count(),
                std::chrono::duration<double, std::milli>(t2 - t1).count(), listing.groups, listing.members,
                listing.xml.size());
    return 0;
}
