// Benchmark of the library load, run by hand, not by the test suite: a generated library of 1,000, 10,000 and
// 50,000 tracks (ten tracks an album, five albums an artist, twenty genres) served by the registered service
// stand-in, loaded into the track list and the four library playlists, then rendered as the whole-playlist
// document. The stand-in reads and parses its library file when the service is opened; that parse is the
// stand-in's, not the board's, so it is timed apart ("open") and the board's side ("load", "xml") starts with
// the service open: the board's queries, its reads of every row, the track list, the groups and their members,
// the jackets and the document. Prints one row per size, in milliseconds.
//
// "library_bench.exe write <file> <tracks>" writes the library file; "library_bench.exe pair <file>" loads it
// once and prints "board<TAB>open<TAB>load+xml<TAB>groups<TAB>members<TAB>characters", the line that
// bench/library_bench.sh sets beside its native peer's (bench/LibraryPeer.cpp) on the same file.
//
// To run it (build directory B, after tools/test.sh has staged B/wine):
//   cmake --build B --target library_bench && tools/wineprefix.sh start B/wine
//   eval "$(tools/wineprefix.sh env B/wine)"; /usr/lib/wine/wine B/bench/library_bench.exe
// or, against the peer: bench/library_bench.sh B
#include "contracts/musiclibrary/MusicLibraryService.h"
#include "music/library/LibraryLoader.h"

#include <windows.h>
#include <objbase.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

std::string LibraryText(int tracks)
{
    std::string text = "folder\tC:\\Music\n";
    int albums = (tracks + 9) / 10;
    for (int t = 0; t < tracks; ++t) {
        std::string n = std::to_string(t);
        std::string album = std::to_string(t / 10);
        std::string artist = std::to_string(t / 50);
        text += "track\tC:\\Music\t-1=t" + n + "\t224=C:\\Music\\" + artist + "\\" + album + "\\" + n +
                ".wav\t-3=Track " + n + "\t216=Album " + album + "\t214=Artist " + artist + "\n";
    }
    for (int a = 0; a < albums; ++a) {
        std::string n = std::to_string(a);
        text += "group\tC:\\Music\t101\t-1=al" + n + "\t-3=Album " + n + "\t215=A\t214=Artist " +
                std::to_string(a / 5) + "\n";
    }
    for (int r = 0; r < (tracks + 49) / 50; ++r) {
        text += "group\tC:\\Music\t110\t-1=ar" + std::to_string(r) + "\t-3=Artist " + std::to_string(r) + "\n";
    }
    for (int g = 0; g < 20; ++g) {
        text += "group\tC:\\Music\t111\t-1=ge" + std::to_string(g) + "\t-3=Genre " + std::to_string(g) + "\n";
    }
    for (int t = 0; t < tracks; ++t) {
        std::string n = std::to_string(t);
        std::string order = "\t-4=" + std::to_string(t % 10) + "\n";
        text += "member\tal" + std::to_string(t / 10) + "\t199=t" + n + order;
        text += "member\tar" + std::to_string(t / 50) + "\t199=t" + n + order;
        text += "member\tge" + std::to_string(t % 20) + "\t199=t" + n + order;
    }
    return text;
}

bool WriteText(const std::wstring& path, const std::string& text)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    BOOL ok = ::WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
    ::CloseHandle(file);
    return ok && written == text.size();
}

double Ms(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

struct Run {
    bool ok = false;
    int tracks = 0;
    double openMs = 0;
    double loadMs = 0;
    double xmlMs = 0;
    int groups = 0;
    int members = 0;
    size_t characters = 0;
};

// One load of the library file named by the stand-in's variable, the steps of LoadLibraryService with the
// opening (the stand-in's parse) timed apart.
Run LoadOnce()
{
    Run run;
    CLibraryLoadOptions options = DefaultLibraryLoadOptions();
    options.fileExists = [](const std::wstring&) { return false; };
    CTrackList tracks;
    CAlbumPlaylist albums;
    CAllShufflePlaylist all;
    CArtistPlaylist artists;
    CGenrePlaylist genres;
    fw::ComPtr<IMusicLibraryService> service;
    std::vector<std::wstring> folders;
    auto start = std::chrono::steady_clock::now();
    if (!OpenLibraryService(service, folders, options)) {
        return run;
    }
    auto opened = std::chrono::steady_clock::now();
    std::map<std::wstring, int> map;
    if (!AddLibraryTracks(service.Get(), folders, tracks, map, options)) {
        return run;
    }
    FillFromLibrary(albums, service.Get(), folders, map, options);
    all.Build(map);
    FillFromLibrary(artists, service.Get(), folders, map, options);
    FillFromLibrary(genres, service.Get(), folders, map, options);
    AssignJackets(tracks, albums, artists, options.random);
    auto loaded = std::chrono::steady_clock::now();
    std::wstring xml = L"<arg><allshuffle>" + all.GetGroupsXml() + L"</allshuffle><artist>" + artists.GetGroupsXml() +
                       L"</artist><genre>" + genres.GetGroupsXml() + L"</genre><album>" + albums.GetGroupsXml() +
                       L"</album></arg>";
    auto rendered = std::chrono::steady_clock::now();
    run.ok = true;
    run.tracks = tracks.Size() - 1;
    run.openMs = Ms(start, opened);
    run.loadMs = Ms(opened, loaded);
    run.xmlMs = Ms(loaded, rendered);
    for (const CPlaylist* list : {static_cast<const CPlaylist*>(&artists), static_cast<const CPlaylist*>(&genres),
                                  static_cast<const CPlaylist*>(&albums)}) {
        for (const CTrackGroup& group : list->Groups()) {
            if (group.Size() > 0) {
                ++run.groups;
                run.members += group.Size();
            }
        }
    }
    run.characters = xml.size();
    return run;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (mode == L"write" && argc == 4) {
        return WriteText(argv[2], LibraryText(_wtoi(argv[3]))) ? 0 : 1;
    }
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (mode == L"pair" && argc == 3) {
        ::SetEnvironmentVariableW(L"MUSICLIBRARY_STANDIN_FILE", argv[2]);
        Run run = LoadOnce();
        if (run.ok) {
            std::printf("board\t%.1f\t%.1f\t%d\t%d\t%u\n", run.openMs, run.loadMs + run.xmlMs, run.groups, run.members,
                        unsigned(run.characters));
        }
        ::CoUninitialize();
        return run.ok ? 0 : 1;
    }
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    std::wstring file = std::wstring(temp) + L"library_bench.txt";
    ::SetEnvironmentVariableW(L"MUSICLIBRARY_STANDIN_FILE", file.c_str());
    std::printf("%8s %10s %10s %10s %14s\n", "tracks", "open ms", "load ms", "xml ms", "load us/track");
    for (int size : {1000, 10000, 50000}) {
        if (!WriteText(file, LibraryText(size))) {
            std::printf("cannot write %ls\n", file.c_str());
            return 1;
        }
        Run run = LoadOnce();
        std::printf("%8d %10.1f %10.1f %10.1f %14.2f%s\n", size, run.openMs, run.loadMs, run.xmlMs,
                    run.loadMs * 1000.0 / size, run.ok && run.tracks == size ? "" : "  (load incomplete)");
    }
    ::DeleteFileW(file.c_str());
    ::CoUninitialize();
    return 0;
}
