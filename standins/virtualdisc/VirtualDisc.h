#pragma once
// The virtual audio disc that the CD stand-ins play: a folder mapped as a CD drive (Wine's "cdrom" drive
// type), whose hidden folder "VDISC" holds the tracks as WAVE files "TRACK01.WAV", "TRACK02.WAV", ... (44.1
// kHz, 16-bit, stereo PCM; the first missing number ends the list). The rest of the folder is the disc's data
// part (CDPLUS, PICTURES). A disc is ejected by renaming the folder away: the drive root then does not answer.
// Optional "VDISC\SCRIPT.TXT": lines "<key> <values>" that tests use to script the stand-ins' failures.
#include <windows.h>

#include <string>
#include <vector>

namespace vdisc {

struct Track {
    std::wstring path;
    DWORD dataOffset = 0; // of the PCM data in the file
    DWORD bytes = 0;      // PCM bytes
};

// 176.4 bytes per millisecond: milliseconds = bytes · 10 / 1764.
constexpr DWORD kBytesPer10Ms = 1764;
inline LONG BytesToMs(ULONGLONG bytes)
{
    return static_cast<LONG>(bytes * 10 / kBytesPer10Ms);
}

class Disc {
public:
    // False when the root does not answer or holds no track.
    bool Load(const std::wstring& root);
    const std::vector<Track>& Tracks() const { return m_tracks; }
    // Start of track i (0-based) in milliseconds on the disc, and its length; i == count gives the disc end.
    LONG StartMs(size_t i) const;
    LONG LengthMs(size_t i) const;
    ULONGLONG StartByte(size_t i) const;
    ULONGLONG TotalBytes() const { return StartByte(m_tracks.size()); }
    // Reads PCM bytes of the whole disc (tracks one after another) from `offset`; the count read.
    DWORD Read(ULONGLONG offset, BYTE* buffer, DWORD count) const;
    // The value of a script key ("" when absent), from VDISC\SCRIPT.TXT read at Load.
    std::wstring Script(const wchar_t* key) const;
    const std::wstring& Root() const { return m_root; }

private:
    std::wstring m_root;
    std::vector<Track> m_tracks;
    std::vector<std::pair<std::wstring, std::wstring>> m_script;
};

// The RIFF header (44 bytes) of a PCM stream of `dataBytes` bytes, CD format.
void WaveHeader(DWORD dataBytes, BYTE header[44]);

} // namespace vdisc
