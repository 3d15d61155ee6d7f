/*
 * Turns the rows of a COM music-library service into tracks and playlists. A load creates and
 * opens the service, waiting while it is busy, and gets the folder names from it. The tracks are
 * read first, because that pass fills the map from service key to track index which the group
 * queries need to resolve their members. The playlists follow, and jackets come last, since they
 * are passed between finished albums, artists and tracks. The service has one current row shared
 * by its queries, so a new query may start only when the rows of the one before have been read.
 */
#include "LibraryLoader.h"

#include "contracts/musiclibrary/MusicLibraryService.h"
#include "base/FileUtil.h"
#include "base/TextEscape.h"
#include "framework/Handles.h"
#include "framework/Trace.h"

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr wchar_t kTraceContext[] = L"music library";
constexpr DWORD kServiceContext =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// One delay between two tries of a busy service; false when the load is to end meanwhile.
bool WaitBusyDelay(const CLibraryLoadOptions& options)
{
    if (options.stopEvent) {
        // Only a full timeout gives true: a signalled event ends the load, and so does a wait that
        // fails. When an event is given, the flag below is not looked at.
        return ::WaitForSingleObject(options.stopEvent, options.busyDelayMs) == WAIT_TIMEOUT;
    }
    const DWORD kFlagStepMs = 50;
    // A delay of 120 ms sleeps 50, 50 and 20 ms, so the last step does not overshoot. The flag is
    // looked at before each step, which lets a raised flag end the wait within about one step.
    for (DWORD waited = 0; waited < options.busyDelayMs && !StopRaised(options.stop); waited += kFlagStepMs) {
        ::Sleep(std::min(kFlagStepMs, options.busyDelayMs - waited));
    }
    return !StopRaised(options.stop);
}

bool ReadOk(HRESULT hr)
{
    // A property without a value counts as read and gives an empty text, so a track with no
    // artist, for example, is still loaded.
    return hr >= 0 || hr == kServiceNoValue;
}

// A property of the current row; false when the read fails.
bool Read(IMusicLibraryService* service, int property, std::wstring& value)
{
    BSTR text = nullptr;
    int unused = 0;
    HRESULT hr = service->GetString(property, 0, &unused, &text);
    // The value is overwritten even when the read fails, so a caller that reuses one string does
    // not see the text of an earlier property.
    value = text ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
    ::SysFreeString(text);
    return ReadOk(hr);
}

// The first of the jacket properties that reads and names an existing file.
std::wstring FirstJacket(IMusicLibraryService* service, const CLibraryLoadOptions& options)
{
    // The order is the preference: Jacket2, then Jacket3, then Jacket. options.fileExists must be
    // set, since calling an empty std::function throws.
    for (int property : {kPropJacket2, kPropJacket3, kPropJacket}) {
        std::wstring path;
        if (Read(service, property, path) && !path.empty() && options.fileExists(path)) {
            return path;
        }
    }
    return std::wstring();
}

// Copies the current row into the group. Key and title are required: when either cannot be read
// the result is false and the caller drops the group, together with any album attributes already
// set.
bool FillGroupFromRow(IMusicLibraryService* service, bool album, CTrackGroup& group, const CLibraryLoadOptions& options)
{
    if (album) {
        std::wstring value;
        group.SetAttribute(kGroupArtist, Read(service, kPropArtist, value) ? EscapeXmlText(value) : std::wstring());
        // "ZZ" is for a sort property that cannot be read; one without a value still reads and
        // gives an empty sort key.
        group.SetAttribute(kGroupSortKey, Read(service, kPropAlbumSort, value) ? EscapeXmlText(value) : L"ZZ");
        if (Read(service, kPropAlbumMark, value) && value == L"1") {
            group.SetAttribute(kGroupMarked, L"1");
        }
        std::wstring jacket = FirstJacket(service, options);
        if (!jacket.empty()) {
            group.SetAttribute(kGroupFirstJacket, jacket);
        }
    }
    std::wstring key;
    std::wstring name;
    if (!Read(service, kPropKey, key) || !Read(service, kPropTitle, name)) {
        return false;
    }
    // The key stays unescaped because it goes back to the service in the member query.
    group.SetAttribute(kGroupKey, key);
    group.SetAttribute(kGroupName, EscapeXmlText(name));
    return true;
}

// An ordered set of paths without duplicates.
class CPathSet {
public:
    void Add(const std::wstring& path)
    {
        // m_seen keeps a path after Take has removed it from m_items, so a later Add of the same
        // path does not bring it back.
        if (m_seen.insert(path).second) {
            m_items.push_back(path);
        }
    }
    bool Empty() const { return m_items.empty(); }
    std::wstring Take(int random)
    {
        // The set must not be empty, or the remainder is taken by zero. With 3 items and a random
        // number of 7 this takes index 1, and the remaining items keep their order.
        size_t at = size_t(random) % m_items.size();
        std::wstring path = m_items[at];
        m_items.erase(m_items.begin() + std::ptrdiff_t(at));
        return path;
    }

private:
    std::vector<std::wstring> m_items;
    std::unordered_set<std::wstring> m_seen;
};

} // namespace

std::unordered_map<std::wstring, int> TrackPathMap(const CTrackList& tracks)
{
    std::unordered_map<std::wstring, int> paths;
    // Index 0 is left out: it does not count as a track here, and AssignJackets ends an album's
    // ids at 0 too.
    for (int i = 1; i < tracks.Size(); ++i) {
        // emplace does not replace, so of two tracks with the same path the lower index stays.
        paths.emplace(tracks.Path(i), i);
    }
    return paths;
}

void MergeTrack(CTrackItem item, CTrackList& tracks, std::unordered_map<std::wstring, int>& paths,
                std::map<std::wstring, int>& map)
{
    auto known = paths.find(item.path);
    if (known != paths.end()) {
        // The first item of a path wins: the new one's title, artist and jacket are dropped and
        // its key becomes another name for the old index. If path P is track 4 under key a, an
        // item with key b and path P maps b to 4 and appends nothing.
        map[item.key] = known->second;
        return;
    }
    // Path and key are copied first, because the item has been moved from once Append takes it.
    std::wstring path = item.path;
    std::wstring key = item.key;
    int index = tracks.Append(std::move(item));
    paths.emplace(std::move(path), index);
    map[std::move(key)] = index;
}

CLibraryLoadOptions DefaultLibraryLoadOptions()
{
    CLibraryLoadOptions options;
    options.fileExists = [](const std::wstring& path) { return FileExists(path); };
    options.random = [] { return std::rand(); };
    return options;
}

bool AddLibraryTracks(IMusicLibraryService* service, const std::vector<std::wstring>& folders, CTrackList& tracks,
                      std::map<std::wstring, int>& map, const CLibraryLoadOptions& options)
{
    std::unordered_map<std::wstring, int> paths = TrackPathMap(tracks);
    // The query below gets the length of this array as a literal 9, so adding or removing an entry
    // must change that number too.
    int properties[] = {kPropKey,  kPropTitle,  kPropMemberKey, kPropArtist, kPropAlbum,
                        kPropPath, kPropJacket, kPropJacket2,   kPropJacket3};
    int sortIds[] = {kPropMemberKey};
    int sortFlags[] = {1};
    HRESULT last = S_OK;
    for (const std::wstring& folder : folders) {
        fw::ScopedBstr name(folder.c_str());
        int zero = 0;
        int rows = 0;
        last = service->QueryTracks(name.Get(), 100, 0, 0, 0, 0, 9, properties, 1, sortIds, sortFlags, 0, &zero, &rows);
        // A folder that fails or has no rows is passed over, and the folders after it are still
        // loaded.
        if (FAILED(last) || rows == 0) {
            continue;
        }
        last = service->MoveFirst();
        if (FAILED(last)) {
            continue;
        }
        do {
            CTrackItem item;
            std::wstring title;
            std::wstring album;
            std::wstring artist;
            // A row becomes a track when all five reads succeed and the file type is supported;
            // otherwise the walk goes on with the next row. The jacket search comes after this
            // test, so dropped rows cost no file checks.
            if (Read(service, kPropKey, item.key) && Read(service, kPropPath, item.path) &&
                Read(service, kPropTitle, title) && Read(service, kPropAlbum, album) &&
                Read(service, kPropArtist, artist) && IsSupportedFile(item.path)) {
                // These texts are escaped, while path and key stay raw because they are compared
                // with other paths and keys.
                item.title = EscapeXmlText(title);
                item.album = EscapeXmlText(album);
                item.artist = EscapeXmlText(artist);
                item.jacket = FirstJacket(service, options);
                MergeTrack(std::move(item), tracks, paths, map);
            }
            last = service->MoveNext();
        } while (SUCCEEDED(last));
    }
    // A complete walk ends with MoveNext giving kServiceEndOfRows, so that code counts as success
    // here. An empty folder list leaves S_OK and also gives true.
    return SUCCEEDED(last) || last == kServiceEndOfRows;
}

// Works down in steps: folder name and the list's filter lead to an entry key, the entry key to
// groups, and each group key to its members. A failure on the way skips that folder or group, so
// the result is true in any case.
bool FillFromLibrary(CPlaylist& list, IMusicLibraryService* service, const std::vector<std::wstring>& folders,
                     const std::map<std::wstring, int>& map, const CLibraryLoadOptions& options)
{
    bool album = dynamic_cast<CAlbumPlaylist*>(&list) != nullptr;
    int properties[] = {kPropKey,       kPropTitle,  kPropGroupSort, kPropArtist, kPropAlbumSort,
                        kPropAlbumMark, kPropJacket, kPropJacket2,   kPropJacket3};
    std::vector<int> sortIds = list.SortIds();
    // The query gets one count, taken from sortIds, so the list must give at least as many flags
    // as ids.
    std::vector<int> sortFlags = list.SortFlags();
    for (const std::wstring& folder : folders) {
        fw::ScopedBstr folderName(folder.c_str());
        fw::ScopedBstr filter(list.Filter().c_str());
        // Filled by FindFolderEntry: the property under which the entry's key is then read from
        // the first row.
        int column = -1;
        int unused1 = 0;
        int unused2 = 0;
        if (FAILED(service->FindFolderEntry(folderName.Get(), filter.Get(), 0, 0, 0, 1, &column, 0, 0, 0, 0, &unused1,
                                            &unused2))) {
            continue;
        }
        std::wstring entry;
        if (FAILED(service->MoveFirst()) || !Read(service, column, entry)) {
            continue;
        }
        fw::ScopedBstr key(entry.c_str());
        fw::ScopedBstr empty(L"");
        int unused = 0;
        int rows = 0;
        if (FAILED(service->QueryGroups(key.Get(), 0, nullptr, empty.Get(), 0, 0, 0, 9, properties, int(sortIds.size()),
                                        sortIds.empty() ? nullptr : sortIds.data(),
                                        sortFlags.empty() ? nullptr : sortFlags.data(), &unused, &rows))) {
            continue;
        }
        // The groups are collected before any member query runs, because that query moves the same
        // service to other rows and the walk over the groups could not go on.
        std::vector<CTrackGroup> groups;
        if (rows != 0) {
            if (FAILED(service->MoveFirst())) {
                continue;
            }
            do {
                CTrackGroup group;
                if (FillGroupFromRow(service, album, group, options)) {
                    groups.push_back(std::move(group));
                }
            } while (SUCCEEDED(service->MoveNext()));
        }
        for (CTrackGroup& group : groups) {
            fw::ScopedBstr groupKey(group.GetAttribute(kGroupKey).c_str());
            int relation[] = {kPropMemberRelation};
            int memberProperties[] = {kPropMemberKey, kPropMemberOrder};
            int memberSort[] = {kPropMemberOrder};
            int memberFlags[] = {1};
            int members = 0;
            if (FAILED(service->QueryGroups(groupKey.Get(), 1, relation, empty.Get(), 0, 0, 0, 2, memberProperties, 1,
                                            memberSort, memberFlags, &unused, &members))) {
                continue;
            }
            if (members != 0) {
                if (FAILED(service->MoveFirst())) {
                    continue;
                }
                do {
                    std::wstring trackKey;
                    if (Read(service, kPropMemberKey, trackKey)) {
                        // Member keys are looked up among the keys AddLibraryTracks stored. A
                        // member that was not loaded, such as one with an unsupported file type,
                        // is left out; the others stay in the member order the query sorted by.
                        auto it = map.find(trackKey);
                        if (it != map.end()) {
                            group.Ids().push_back(it->second);
                        }
                    }
                } while (SUCCEEDED(service->MoveNext()));
            }
            // A group without a single loaded track does not reach the list.
            if (group.Size() > 0) {
                list.InsertGroup(std::move(group));
            }
        }
    }
    return true;
}

void AssignJackets(CTrackList& tracks, CAlbumPlaylist& albums, CArtistPlaylist& artists,
                   const std::function<int()>& random)
{
    // Which albums with a jacket hold a track, in album order: the per-track walk over all albums, once.
    const std::vector<CTrackGroup>& albumGroups = albums.Groups();
    // If album 0 holds tracks 5, 5 and 7 and album 2 holds 5, both with jackets, track 5 gets {0,
    // 2} and track 7 gets {0}.
    std::unordered_map<int, std::vector<size_t>> jacketAlbums;
    for (size_t a = 0; a < albumGroups.size(); ++a) {
        if (albumGroups[a].GetAttribute(kGroupFirstJacket).empty()) {
            continue;
        }
        for (int id : albumGroups[a].Ids()) {
            std::vector<size_t>& holders = jacketAlbums[id];
            // Albums are visited in rising order, so comparing with the last entry is enough to
            // enter an album once for a track it lists twice.
            if (holders.empty() || holders.back() != a) {
                holders.push_back(a);
            }
        }
    }
    for (CTrackGroup& artistGroup : artists.MutableGroups()) {
        CPathSet albumJackets;
        CPathSet markedJackets;
        CPathSet ownJackets;
        for (int id : artistGroup.Ids()) {
            auto it = jacketAlbums.find(id);
            size_t holders = it == jacketAlbums.end() ? 0 : it->second.size();
            if (holders > 0) {
                for (size_t a : it->second) {
                    const CTrackGroup& album = albumGroups[a];
                    (album.GetAttribute(kGroupMarked) != L"1" ? albumJackets : markedJackets)
                        .Add(album.GetAttribute(kGroupFirstJacket));
                }
            }
            // Every album that has no jacket or does not hold the track offers the track's own jacket.
            if (holders < albumGroups.size()) {
                // With 3 albums, a track held by one of them still offers its own jacket; held by
                // all 3 with jackets, it does not. Without any albums the test is 0 < 0, so no own
                // jacket is offered.
                std::wstring own = tracks.Jacket(id);
                if (!own.empty()) {
                    ownJackets.Add(own);
                }
            }
        }
        // Fills up to three consecutive attributes, so those indexes must stay adjacent. The set
        // is chosen anew for each: jackets of unmarked albums first, then of marked ones, then the
        // tracks' own. With one album jacket A and own jackets B and C, the first attribute is A
        // and the other two are B and C in random order.
        for (int k = kGroupFirstJacket; k < kGroupFirstJacket + 3; ++k) {
            CPathSet* set = !albumJackets.Empty()    ? &albumJackets
                            : !markedJackets.Empty() ? &markedJackets
                                                     : &ownJackets;
            if (set->Empty()) {
                break;
            }
            artistGroup.SetAttribute(k, set->Take(random()));
        }
    }
    // Gives tracks without a jacket that of an album holding them. The first album in order wins,
    // because the track's jacket is no longer empty afterwards. This runs after the artist loop,
    // so that the own jackets seen there are those the tracks came with, not ones borrowed from
    // albums.
    auto fill = [&](bool unmarkedOnly) {
        for (const CTrackGroup& album : albumGroups) {
            const std::wstring& jacket = album.GetAttribute(kGroupFirstJacket);
            if (jacket.empty() || (unmarkedOnly && album.GetAttribute(kGroupMarked) == L"1")) {
                continue;
            }
            for (int id : album.Ids()) {
                if (id == 0) {
                    break;
                }
                if (tracks.IsValid(id) && tracks.Jacket(id).empty()) {
                    tracks.SetJacket(id, jacket);
                }
            }
        }
    };
    fill(true);
    // The second pass lets marked albums serve the tracks that no unmarked album could.
    fill(false);
}

fw::ComPtr<IMusicLibraryService> CreateLibraryService()
{
    fw::ComPtr<IMusicLibraryService> service;
    // COM must already be initialized on the calling thread.
    const HRESULT hr = ::CoCreateInstance(CLSID_MusicLibraryService, nullptr, kServiceContext, IID_IMusicLibraryService,
                                          service.PutVoid());
    if (FAILED(hr) || !service) {
        fw::TraceHr(kTraceContext, L"creating the music-library service", hr);
        service.Reset();
    }
    return service;
}

HRESULT TryOpenLibraryService(IMusicLibraryService* service, std::vector<std::wstring>& folders)
{
    folders.clear();
    const HRESULT hr = service->Open(2, 0, 0);
    if (FAILED(hr)) {
        return hr;
    }
    int count = 0;
    BSTR* names = nullptr;
    // The opened service counts even when its folders cannot be read: the list stays empty and
    // Open's result is returned. The strings and the array holding them belong to this function,
    // which frees both.
    if (SUCCEEDED(service->GetFolders(&count, &names)) && names) {
        for (int i = 0; i < count; ++i) {
            folders.emplace_back(names[i] ? std::wstring(names[i], ::SysStringLen(names[i])) : std::wstring());
            ::SysFreeString(names[i]);
        }
        ::CoTaskMemFree(names);
    }
    return hr;
}

bool OpenLibraryService(fw::ComPtr<IMusicLibraryService>& service, std::vector<std::wstring>& folders,
                        const CLibraryLoadOptions& options)
{
    folders.clear();
    service = CreateLibraryService();
    if (!service) {
        return false;
    }
    HRESULT hr = TryOpenLibraryService(service.Get(), folders);
    // The first try is already made, so counting starts at 1: 240 tries mean 239 waits, and a
    // bound of 1 never waits.
    for (int tries = 1; hr == kServiceBusy && tries < options.busyTries; ++tries) {
        if (!WaitBusyDelay(options)) {
            fw::Trace(kTraceContext, L"the wait for a busy service was ended");
            return false;
        }
        hr = TryOpenLibraryService(service.Get(), folders);
    }
    if (hr == kServiceBusy) {
        fw::Trace(kTraceContext, L"the service stayed busy for " + std::to_wstring(options.busyTries) + L" tries");
    }
    if (FAILED(hr)) {
        fw::TraceHr(kTraceContext, L"Open", hr);
        return false;
    }
    return true;
}

void LoadOpenLibraryService(IMusicLibraryService* service, const std::vector<std::wstring>& folders, CTrackList& tracks,
                            CLibraryPlaylists lists, const CLibraryLoadOptions& options)
{
    std::map<std::wstring, int> map;
    // When the track pass fails no playlist is filled, but tracks it has already appended stay in
    // the list.
    if (AddLibraryTracks(service, folders, tracks, map, options)) {
        FillFromLibrary(lists.albums, service, folders, map, options);
        lists.all.Build(map);
        FillFromLibrary(lists.artists, service, folders, map, options);
        FillFromLibrary(lists.genres, service, folders, map, options);
        // Needs the album groups for their jackets and the artist groups to write to, so both must
        // be filled before.
        AssignJackets(tracks, lists.albums, lists.artists, options.random);
    }
}

bool LoadLibraryService(CTrackList& tracks, CLibraryPlaylists lists, const CLibraryLoadOptions& options)
{
    fw::ComPtr<IMusicLibraryService> service;
    std::vector<std::wstring> folders;
    const bool opened = OpenLibraryService(service, folders, options);
    // Tests the service, not the result of opening. A service that was created but did not open
    // leaves folders empty, so the load below adds no tracks, builds the all-shuffle list from an
    // empty map, and the result is still false.
    if (!service) {
        return false;
    }
    LoadOpenLibraryService(service.Get(), folders, tracks, lists, options);
    return opened;
}
