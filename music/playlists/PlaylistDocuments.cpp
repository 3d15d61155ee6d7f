/*
 * Wraps the XML fragments produced by the playlists into two documents: a summary of the groups of
 * four lists, and one page of tracks from the current list. Both only join text, so escaping must
 * have happened earlier.
 */
#include "PlaylistDocuments.h"

namespace {

void AddPart(std::wstring& xml, const wchar_t* element, const std::wstring& groups)
{
    if (!groups.empty()) {
        xml += std::wstring(L"<") + element + L">" + groups + L"</" + element + L">";
    }
}

} // namespace

const wchar_t* PlayModeName(int mode)
{
    static const wchar_t* const kNames[] = {L"AllShuffle", L"Artist", L"Genre", L"Album", L"CD", L"CustomPlaylist"};
    return mode >= 0 && mode < 6 ? kNames[mode] : L"";
}

std::wstring AllPlaylistsXml(const CAllShufflePlaylist& all, const CArtistPlaylist& artists,
                             const CGenrePlaylist& genres, const CAlbumPlaylist& albums)
{
    std::wstring xml = L"<arg>";
    AddPart(xml, L"allshuffle", all.GetGroupsXml());
    AddPart(xml, L"artist", artists.GetGroupsXml());
    AddPart(xml, L"genre", genres.GetGroupsXml());
    AddPart(xml, L"album", albums.GetGroupsXml());
    return xml + L"</arg>";
}

std::wstring PlaylistPageXml(const CPlaylist* current, int mode, int head, int length, const ITrackAttributes& tracks)
{
    if (!current) {
        return std::wstring();
    }
    // GetTracksXml may correct head through its reference, so it must run before head is written.
    // For a list without tracks it leaves head alone, and a caller's -1 then omits the attribute.
    std::wstring items = current->GetTracksXml(head, length, tracks);
    std::wstring xml = std::wstring(L"<arg type=\"") + PlayModeName(mode) + L"\"";
    if (head != -1) {
        xml += L" head=\"" + std::to_wstring(head) + L"\"";
    }
    return xml + L">" + items + L"</arg>";
}
