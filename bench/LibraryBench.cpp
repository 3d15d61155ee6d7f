// Benchmark of the library load, run by hand, not by the test suite: a generated library of 1,000, 10,000 and
// 50,000 tracks (ten tracks an album, five albums an artist, twenty genres) served by the registered service
// stand-in, loaded into the track list and the four library playlists, then rendered as the whole-playlist
// document. Prints one row per size: the load, the document, and the time per track, in milliseconds.
//
// To run it (build directory B, after tools/test.sh has staged B/wine):
//   cmake --build B --target library_bench && tools/wineprefix.sh start B/wine
//   eval "$(tools/wineprefix.sh env B/wine)"; /usr/lib/wine/wine B/bench/library_bench.exe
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

} // namespace

int wmain()
{
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    std::wstring file = std::wstring(temp) + L"library_bench.txt";
    ::SetEnvironmentVariableW(L"MUSICLIBRARY_STANDIN_FILE", file.c_str());
    CLibraryLoadOptions options = DefaultLibraryLoadOptions();
    options.fileExists = [](const std::wstring&) { return false; };
    std::printf("%8s %10s %10s %14s\n", "tracks", "load ms", "xml ms", "load us/track");
    for (int size : {1000, 10000, 50000}) {
        if (!WriteText(file, LibraryText(size))) {
            std::printf("cannot write %ls\n", file.c_str());
            return 1;
        }
        CTrackList tracks;
        CAlbumPlaylist albums;
        CAllShufflePlaylist all;
        CArtistPlaylist artists;
        CGenrePlaylist genres;
        auto start = std::chrono::steady_clock::now();
        bool ok = LoadLibraryService(tracks, {albums, all, artists, genres}, options);
        auto loaded = std::chrono::steady_clock::now();
        std::wstring xml = L"<arg><allshuffle>" + all.GetGroupsXml() + L"</allshuffle><artist>" +
                           artists.GetGroupsXml() + L"</artist><genre>" + genres.GetGroupsXml() + L"</genre><album>" +
                           albums.GetGroupsXml() + L"</album></arg>";
        auto rendered = std::chrono::steady_clock::now();
        double loadMs = std::chrono::duration<double, std::milli>(loaded - start).count();
        double xmlMs = std::chrono::duration<double, std::milli>(rendered - loaded).count();
        std::printf("%8d %10.1f %10.1f %14.2f%s\n", size, loadMs, xmlMs, loadMs * 1000.0 / size,
                    ok && tracks.Size() == size + 1 ? "" : "  (load incomplete)");
    }
    ::DeleteFileW(file.c_str());
    ::CoUninitialize();
    return 0;
}
