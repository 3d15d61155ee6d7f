// The demonstration's music: tools/run.sh runs it before the board, so that the demo movie has a library to
// play. It writes a few short generated tunes, in two albums, as WAV files into <folder>, and the library file
// of the music-library service stand-in naming them (environment variables in both paths are expanded). It
// is no part of the product.
//   DemoMusic.exe <folder> <library file>
#include "base/SystemUtil.h"

#include <windows.h>
#include <shlobj.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// As a ripped CD: 44.1 kHz, two channels of 16-bit samples.
constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr double kPi = 3.14159265358979323846;

struct DemoTrack {
    const wchar_t* key;
    const wchar_t* title;
    int album; // index into kAlbums
    // A tune of quarter-second notes (Hz; 0 is a rest), played over and over for the track's length: long
    // enough that the player shows a track playing, and that an alarm's music goes on for a while.
    std::vector<double> notes;
    int seconds;
};

struct DemoAlbum {
    const wchar_t* key;
    const wchar_t* title;
    const wchar_t* artist;
    const wchar_t* genre;
};

const DemoAlbum kAlbums[] = {
    {L"demo-album-harbour", L"Harbour Bells", L"The Tide Clocks", L"Chimes"},
    {L"demo-album-garden", L"Garden Hours", L"Orchard Quartet", L"Ambient"},
};

const std::vector<DemoTrack>& Tracks()
{
    static const std::vector<DemoTrack> tracks = {
        {L"demo-track-1", L"Morning Ferry", 0, {523.3, 659.3, 784.0, 1046.5, 784.0, 659.3, 523.3, 0}, 30},
        {L"demo-track-2", L"Lighthouse", 0, {440.0, 0, 440.0, 554.4, 659.3, 554.4, 440.0, 0}, 38},
        {L"demo-track-3", L"Low Water", 0, {392.0, 349.2, 329.6, 293.7, 261.6, 0, 261.6, 0}, 45},
        {L"demo-track-4", L"Spring Bulbs", 1, {587.3, 740.0, 880.0, 740.0, 587.3, 740.0, 880.0, 1174.7}, 52},
        {L"demo-track-5", L"Evening Rain", 1, {329.6, 392.0, 493.9, 392.0, 329.6, 0, 246.9, 0}, 60},
    };
    return tracks;
}

template <class T> void Put(std::string& out, T value)
{
    out.append(reinterpret_cast<const char*>(&value), sizeof(value));
}

bool WriteFile(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok =
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    return ::CloseHandle(file) && ok;
}

// 16-bit stereo PCM, the same tune on both channels: each note fades out so that the notes are heard apart.
// The tune is cut at the track's length, which need not end a pass through its notes.
bool WriteTune(const std::wstring& path, const std::vector<double>& notes, int seconds)
{
    const int noteSamples = kRate / 4;
    const size_t total = size_t(kRate) * size_t(seconds);
    std::vector<int16_t> samples;
    samples.reserve(total * kChannels);
    for (size_t frame = 0; !notes.empty() && frame < total; ++frame) {
        const double frequency = notes[(frame / noteSamples) % notes.size()];
        const size_t i = frame % noteSamples;
        const double fade = 1.0 - double(i) / noteSamples;
        const double value = frequency > 0 ? 0.4 * fade * std::sin(2 * kPi * frequency * double(i) / kRate) : 0.0;
        samples.insert(samples.end(), kChannels, static_cast<int16_t>(value * 32767));
    }
    const uint32_t data = static_cast<uint32_t>(samples.size() * sizeof(int16_t));
    std::string bytes = "RIFF";
    Put<uint32_t>(bytes, 36 + data);
    bytes += "WAVEfmt ";
    Put<uint32_t>(bytes, 16);
    Put<uint16_t>(bytes, 1);
    Put<uint16_t>(bytes, kChannels);
    Put<uint32_t>(bytes, kRate);
    Put<uint32_t>(bytes, kRate * kChannels * 2);
    Put<uint16_t>(bytes, kChannels * 2);
    Put<uint16_t>(bytes, 16);
    bytes += "data";
    Put<uint32_t>(bytes, data);
    bytes.append(reinterpret_cast<const char*>(samples.data()), data);
    return WriteFile(path, bytes);
}

std::string Utf8(const std::wstring& text)
{
    const int n =
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

int Run(const std::wstring& folder, const std::wstring& libraryFile)
{
    ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    // The stand-in's library format: a folder, its track rows, then the album, artist and genre groups with
    // their members in play order.
    std::wstring library = L"# The demonstration's music, written by DemoMusic.exe.\nfolder\t" + folder + L"\n";
    std::wstring members;
    std::vector<int> numbers(sizeof(kAlbums) / sizeof(kAlbums[0]), 0);
    for (const DemoTrack& track : Tracks()) {
        const DemoAlbum& album = kAlbums[track.album];
        const std::wstring path = folder + L"\\" + track.title + L".wav";
        if (!WriteTune(path, track.notes, track.seconds)) {
            return 1;
        }
        library += L"track\t" + folder + L"\t-1=" + track.key + L"\t224=" + path + L"\t-3=" + track.title + L"\t216=" +
                   album.title + L"\t214=" + album.artist + L"\n";
        const std::wstring number = std::to_wstring(++numbers[track.album]);
        for (const wchar_t* kind : {L"-album", L"-artist", L"-genre"}) {
            members += std::wstring(L"member\t") + album.key + kind + L"\t199=" + track.key + L"\t-4=" + number + L"\n";
        }
    }
    for (const DemoAlbum& album : kAlbums) {
        const std::wstring key = album.key;
        library += L"group\t" + folder + L"\t101\t-1=" + key + L"-album\t-3=" + album.title + L"\t215=" + album.title +
                   L"\t214=" + album.artist + L"\n";
        library += L"group\t" + folder + L"\t110\t-1=" + key + L"-artist\t-3=" + album.artist + L"\n";
        library += L"group\t" + folder + L"\t111\t-1=" + key + L"-genre\t-3=" + album.genre + L"\n";
    }
    return WriteFile(libraryFile, Utf8(library + members)) ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        return 2;
    }
    std::wstring folder;
    std::wstring libraryFile;
    if (!ExpandEnvironment(argv[1], folder) || !ExpandEnvironment(argv[2], libraryFile) || folder.empty() ||
        libraryFile.empty()) {
        return 2;
    }
    return Run(folder, libraryFile);
}
