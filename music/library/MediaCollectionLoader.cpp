/*
 * Reads audio items from the media player's collection and adds them to the same track list and
 * playlists that the service loader fills. The track pass comes first: it merges each item by path
 * and records its TrackingID with the track's index. The group passes then ask for the distinct
 * values of a playlist's key attribute, fetch the items of each value and turn their TrackingIDs
 * into indexes through that map. Items or groups that cannot be read are skipped, so one bad entry
 * does not end a load.
 */
#include "MediaCollectionLoader.h"

#include "base/TextEscape.h"
#include "framework/Result.h"
#include "framework/Trace.h"

#include <shlwapi.h>

#include <unordered_map>

// mingw's wmp.h declares these without a definition.
extern "C" {
const IID IID_IWMPCore = {0xd84cca99, 0xcce2, 0x11d2, {0x9e, 0xcc, 0x00, 0x00, 0xf8, 0x08, 0x59, 0x81}};
}

namespace {

constexpr wchar_t kTraceContext[] = L"media collection";
constexpr DWORD kControlContext =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
constexpr wchar_t kAudio[] = L"Audio";

// Takes over the string: it is copied by its stored length and then freed, and null gives an empty
// text. The readers call this before they look at the result, so text handed out by a failing call
// is freed too.
std::wstring TakeBstr(BSTR text)
{
    std::wstring value = text ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
    ::SysFreeString(text);
    return value;
}

bool ReadInfo(IWMPMedia* media, const wchar_t* name, std::wstring& value)
{
    fw::ScopedBstr bname(name);
    BSTR text = nullptr;
    const HRESULT hr = media->getItemInfo(bname.Get(), &text);
    value = TakeBstr(text);
    return SUCCEEDED(hr);
}

bool ReadAtom(IWMPMedia* media, LONG atom, std::wstring& value)
{
    BSTR text = nullptr;
    const HRESULT hr = media->getItemInfoByAtom(atom, &text);
    value = TakeBstr(text);
    return SUCCEEDED(hr);
}

LONG Atom(IWMPMediaCollection* collection, const wchar_t* name)
{
    fw::ScopedBstr bname(name);
    LONG atom = -1;
    if (FAILED(collection->getMediaAtom(bname.Get(), &atom))) {
        // Set again in case the failing call wrote to it, so that -1 is the one value for a name
        // without an atom.
        atom = -1;
    }
    return atom;
}

fw::ComPtr<IWMPPlaylist> ByAttribute(IWMPMediaCollection* collection, const std::wstring& name,
                                     const std::wstring& value)
{
    fw::ScopedBstr bname(name.c_str());
    fw::ScopedBstr bvalue(value.c_str());
    fw::ComPtr<IWMPPlaylist> list;
    if (FAILED(collection->getByAttribute(bname.Get(), bvalue.Get(), list.Put()))) {
        list.Reset();
    }
    return list;
}

// Takes the album's attributes from its first item, which stands for the whole album. False, when
// that item or its album title or artist cannot be read, makes the caller drop the group.
bool FillAlbumFromMedia(IWMPPlaylist* list, CTrackGroup& group, bool albumArt,
                        const std::function<bool(const std::wstring&)>& fileExists)
{
    fw::ComPtr<IWMPMedia> first;
    if (FAILED(list->get_Item(0, first.Put())) || !first) {
        return false;
    }
    std::wstring album;
    std::wstring albumArtist;
    if (!ReadInfo(first.Get(), L"WM/AlbumTitle", album) || !ReadInfo(first.Get(), L"WM/AlbumArtist", albumArtist)) {
        return false;
    }
    group.SetAttribute(kGroupName, EscapeXmlText(album));
    group.SetAttribute(kGroupArtist, EscapeXmlText(albumArtist));
    // The sort key is made from the raw artist, not from the escaped text.
    group.SetAttribute(kGroupSortKey, AlbumArtistSortKey(albumArtist));
    std::wstring id;
    // The id is optional: without it the album is still listed, just with no key set.
    if (ReadInfo(first.Get(), L"AlbumID", id)) {
        group.SetAttribute(kGroupKey, id);
    }
    BSTR url = nullptr;
    if (albumArt && SUCCEEDED(first->get_sourceURL(&url))) {
        std::wstring folder = TakeBstr(url);
        // PathRemoveFileSpecW cuts the text in place and needs a terminator inside the buffer. The
        // added null also makes &folder[0] valid for an empty URL. The resize then drops what lies
        // behind the cut: C:\Music\A\01.mp3 becomes C:\Music\A.
        folder.push_back(L'\0');
        ::PathRemoveFileSpecW(&folder[0]);
        folder.resize(wcslen(folder.c_str()));
        // The id is the collection's text and becomes part of a file name: it must not name another folder.
        const std::wstring name = L"AlbumArt_" + group.GetAttribute(kGroupKey) + L"_Large.jpg";
        if (!folder.empty() && name.find_first_of(L"\\/:") == std::wstring::npos) {
            const std::wstring path = folder + L"\\" + name;
            if (fileExists(path)) {
                group.SetAttribute(kGroupFirstJacket, path);
            }
        }
    } else {
        ::SysFreeString(url);
    }
    return true;
}

} // namespace

HRESULT CreateSystemMediaCore(IWMPCore** core)
{
    if (!core) {
        return E_POINTER;
    }
    *core = nullptr;
    // The class is looked up by its ProgID at run time, so a system where it is not registered
    // gives a failure here rather than in CoCreateInstance.
    CLSID clsid{};
    RETURN_IF_FAILED(::CLSIDFromProgID(L"WMPlayer.OCX", &clsid));
    return ::CoCreateInstance(clsid, nullptr, kControlContext, IID_IWMPCore, reinterpret_cast<void**>(core));
}

bool CreateMediaCollection(const MediaCoreFactory& factory, fw::ComPtr<IWMPCore>& core,
                           fw::ComPtr<IWMPMediaCollection>& collection)
{
    core.Reset();
    collection.Reset();
    // Core and collection are built in locals and handed out together at the end, so after a
    // failure the caller holds two null pointers and not a core alone.
    fw::ComPtr<IWMPCore> made;
    HRESULT hr = factory ? factory(made.Put()) : CreateSystemMediaCore(made.Put());
    if (FAILED(hr) || !made) {
        // A factory may report success and still give no core; E_POINTER then stands in the trace
        // in place of the success code.
        fw::TraceHr(kTraceContext, L"creating the media player core", FAILED(hr) ? hr : E_POINTER);
        return false;
    }
    fw::ComPtr<IWMPMediaCollection> media;
    hr = made->get_mediaCollection(media.Put());
    if (FAILED(hr)) {
        fw::TraceHr(kTraceContext, L"get_mediaCollection", hr);
        return false;
    }
    core = std::move(made);
    collection = std::move(media);
    return true;
}

bool AddMediaCollectionTracks(IWMPMediaCollection* collection, CTrackList& tracks, std::map<std::wstring, int>& map)
{
    std::unordered_map<std::wstring, int> paths = TrackPathMap(tracks);
    // The attribute names are turned into atoms once before the loop, which spares a name lookup
    // for every attribute of every item.
    const LONG keyAtom = Atom(collection, L"TrackingID");
    const LONG pathAtom = Atom(collection, L"SourceURL");
    const LONG titleAtom = Atom(collection, L"Title");
    const LONG albumAtom = Atom(collection, L"WM/AlbumTitle");
    const LONG artistAtom = Atom(collection, L"Author");
    fw::ComPtr<IWMPPlaylist> all = ByAttribute(collection, L"MediaType", kAudio);
    if (!all) {
        return false;
    }
    LONG count = 0;
    // A count that cannot be read is taken as 0, so the pass still succeeds, with nothing added.
    if (FAILED(all->get_count(&count))) {
        count = 0;
    }
    for (LONG i = 0; i < count; ++i) {
        fw::ComPtr<IWMPMedia> media;
        if (FAILED(all->get_Item(i, media.Put())) || !media) {
            continue;
        }
        CTrackItem item;
        // An empty key is refused because items sharing it would overwrite each other in the map,
        // and group members could not be told apart.
        if (!ReadAtom(media.Get(), keyAtom, item.key) || item.key.empty()) {
            continue;
        }
        if (!ReadAtom(media.Get(), pathAtom, item.path) || item.path.empty() || !IsSupportedFile(item.path)) {
            continue;
        }
        std::wstring title;
        std::wstring album;
        std::wstring artist;
        // These three must be readable but may be empty, unlike key and path.
        if (!ReadAtom(media.Get(), titleAtom, title) || !ReadAtom(media.Get(), albumAtom, album) ||
            !ReadAtom(media.Get(), artistAtom, artist)) {
            continue;
        }
        item.title = EscapeXmlText(title);
        item.album = EscapeXmlText(album);
        item.artist = EscapeXmlText(artist);
        // A file the list already has keeps its index and texts; just this TrackingID is added to
        // the map. If the service loaded a path as track 12, the groups here refer to 12 as well.
        MergeTrack(std::move(item), tracks, paths, map);
    }
    return true;
}

bool FillFromMediaCollection(CPlaylist& list, IWMPMediaCollection* collection, const std::map<std::wstring, int>& map,
                             bool albumArt, const std::function<bool(const std::wstring&)>& fileExists)
{
    const bool album = dynamic_cast<CAlbumPlaylist*>(&list) != nullptr;
    fw::ScopedBstr keyName(list.KeyName().c_str());
    fw::ScopedBstr audio(kAudio);
    fw::ComPtr<IWMPStringCollection> values;
    // Asks for the distinct values the key attribute has among audio items; each becomes one
    // group. For a list keyed by genre, two genres give two groups.
    if (FAILED(collection->getAttributeStringCollection(keyName.Get(), audio.Get(), values.Put())) || !values) {
        return false;
    }
    LONG count = 0;
    if (FAILED(values->get_count(&count))) {
        return false;
    }
    for (LONG v = 0; v < count; ++v) {
        BSTR text = nullptr;
        const HRESULT hr = values->Item(v, &text);
        const std::wstring value = TakeBstr(text);
        if (FAILED(hr)) {
            continue;
        }
        // This lookup is not limited to audio. Members of another media type are not in the map,
        // so they fall out below.
        fw::ComPtr<IWMPPlaylist> members = ByAttribute(collection, list.KeyName(), value);
        LONG size = 0;
        if (!members || FAILED(members->get_count(&size)) || size <= 0) {
            continue;
        }
        CTrackGroup group;
        // For an album this name is replaced by the first item's album title in the call below.
        group.SetAttribute(kGroupName, EscapeXmlText(value));
        if (album && !FillAlbumFromMedia(members.Get(), group, albumArt, fileExists)) {
            continue;
        }
        for (LONG i = 0; i < size; ++i) {
            fw::ComPtr<IWMPMedia> media;
            std::wstring key;
            if (FAILED(members->get_Item(i, media.Put())) || !media || !ReadInfo(media.Get(), L"TrackingID", key)) {
                continue;
            }
            // A member that the track pass skipped has no entry and is left out; the rest keep the
            // collection's order.
            auto it = map.find(key);
            if (it != map.end()) {
                group.Ids().push_back(it->second);
            }
        }
        if (group.Size() > 0) {
            list.InsertGroup(std::move(group));
        }
    }
    return true;
}

void LoadMediaCollectionTracks(IWMPMediaCollection* collection, CTrackList& tracks, CLibraryPlaylists lists,
                               bool albumArt, const std::function<bool(const std::wstring&)>& fileExists)
{
    // This map holds the keys of this collection alone, so the lists below are filled from its
    // items and not from tracks known just to the service.
    std::map<std::wstring, int> map;
    if (!AddMediaCollectionTracks(collection, tracks, map)) {
        fw::Trace(kTraceContext, L"no audio in the media collection");
        return;
    }
    FillFromMediaCollection(lists.albums, collection, map, albumArt, fileExists);
    // Needs the finished map, as the group passes do, so it must stay behind the track pass.
    lists.all.Build(map);
    FillFromMediaCollection(lists.artists, collection, map, albumArt, fileExists);
    FillFromMediaCollection(lists.genres, collection, map, albumArt, fileExists);
}
