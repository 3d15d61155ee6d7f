// The playlists' Windows services: collation ignoring case, and PlaylistID written when a position is selected.
#include "tests/support/TestSupport.h"
#include "base/RegistryUtil.h"
#include "music/playlists/PlaylistServices_win.h"

#include <gtest/gtest.h>

// Runs the real Windows callbacks against a scratch registry key: the collation is called
// directly, while the stored value is reached through an album playlist. The services must be set
// before the selection, because selecting position 1 is what writes the group's key, album-7, read
// back at the end.
TEST(PlaylistServices, CollationAndStoredPlaylistId)
{
    ts::RegScratch key;
    CPlaylistServices services = WindowsPlaylistServices(key.Path());
    EXPECT_LT(services.collateNoCase(L"apple", L"Banana"), 0);
    EXPECT_GT(services.collateNoCase(L"cherry", L"Banana"), 0);
    EXPECT_EQ(0, services.collateNoCase(L"Rock", L"rOCK"));

    CAlbumPlaylist albums;
    albums.SetServices(services);
    CTrackGroup g;
    g.SetAttribute(kGroupKey, L"album-7");
    g.SetAttribute(kGroupName, L"Seven");
    g.Ids() = {4, 5};
    albums.InsertGroup(g);
    albums.SelectPosition(1);
    std::wstring stored;
    ASSERT_TRUE(GetRegString(HKEY_CURRENT_USER, key.Path(), L"PlaylistID", stored));
    EXPECT_EQ(L"album-7", stored);
}
