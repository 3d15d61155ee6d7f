#pragma once
// What the track controller and playlists manager tests share: the music key emptied, a scripted framework
// or the stand-in one, and track files that exist or not.
#include "FakeFramework.h"
#include "tests/support/RecordingHost.h"
#include "tests/support/TestSupport.h"
#include "music/MusicModule.h"
#include "music/MusicRegistry.h"

#include <shlwapi.h>
#include <string>

namespace mt {

// The music key of this test's own prefix, emptied before and after.
class MusicKeyScratch {
public:
    MusicKeyScratch() { Clear(); }
    ~MusicKeyScratch() { Clear(); }
    MusicKeyScratch(const MusicKeyScratch&) = delete;
    MusicKeyScratch& operator=(const MusicKeyScratch&) = delete;
    static void Clear() { ::SHDeleteKeyW(HKEY_CURRENT_USER, kMusicRegKey); }
};

// The stored SongID: "sz:<text>", "dword:<n>", or "" when there is none.
std::wstring StoredSongId();

struct ChainFixture {
    ChainFixture() { manager.Attach(new fake::Manager); }
    fake::Player& LastPlayer() { return *manager->players.back().Get(); }
    // A file the scripted framework opens (it only has to exist).
    std::wstring File(const std::wstring& name)
    {
        const std::wstring path = dir / name;
        ts::WriteFileBytes(path, "RIFF");
        return path;
    }

    MusicKeyScratch key;
    ts::TempDir dir;
    ts::CommonMessageRecorder recorder;
    ts::RecordingHost host{recorder.Window()};
    CMusicModule module{host};
    fw::ComPtr<fake::Manager> manager;
};

} // namespace mt
