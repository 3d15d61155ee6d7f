/*
 * Presents a folder of WAVE tracks as one continuous run of PCM bytes. Load walks the numbered
 * files, finds the data chunk in each and keeps its path, offset and size; it also splits the
 * script text into key and value pairs. The position methods work from that table alone, so Load
 * has to come first. Read uses the table to find the tracks a byte range touches and opens their
 * files on demand. WaveHeader builds the header that turns such bytes into a WAVE stream.
 */
#include "VirtualDisc.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <sstream>

namespace vdisc {

namespace {

DWORD ReadLe32(const BYTE* p)
{
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

void PutLe32(BYTE* p, DWORD v)
{
    p[0] = BYTE(v);
    p[1] = BYTE(v >> 8);
    p[2] = BYTE(v >> 16);
    p[3] = BYTE(v >> 24);
}

// The data chunk of a WAVE file: its offset and size.
bool FindData(const std::wstring& path, DWORD* offset, DWORD* bytes)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BYTE head[12];
    DWORD read = 0;
    bool ok = ::ReadFile(file, head, 12, &read, nullptr) && read == 12 && std::memcmp(head, "RIFF", 4) == 0 &&
              std::memcmp(head + 8, "WAVE", 4) == 0;
    DWORD at = 12;
    while (ok) {
        BYTE chunk[8];
        // At the end of the file ReadFile succeeds with 0 bytes, so it is the count that ends the
        // walk when there is no data chunk.
        if (!::ReadFile(file, chunk, 8, &read, nullptr) || read != 8) {
            ok = false;
            break;
        }
        DWORD size = ReadLe32(chunk + 4);
        at += 8;
        if (std::memcmp(chunk, "data", 4) == 0) {
            *offset = at;
            // A size field that claims more than the file holds is cut to what is there, then to
            // whole 4-byte stereo frames: data at 44 in a file of 1047 bytes with a claimed size
            // of 5000 gives 1003, then 1000.
            DWORD total = ::GetFileSize(file, nullptr);
            *bytes = size <= total - at ? size : total - at;
            *bytes -= *bytes % 4;
            break;
        }
        // Chunks are padded to an even length and the size field leaves the pad byte out: a size
        // of 5 moves on by 6.
        at += size + (size & 1);
        if (::SetFilePointer(file, LONG(at), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) {
            ok = false;
        }
    }
    ::CloseHandle(file);
    return ok;
}

// A small UTF-8 text file, empty when missing.
std::wstring ReadText(const std::wstring& path)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return {};
    }
    std::string bytes(::GetFileSize(file, nullptr) & 0xFFFF, '\0');
    DWORD read = 0;
    ::ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
    ::CloseHandle(file);
    bytes.resize(read);
    // UTF-16 needs no more units than UTF-8 has bytes, so one unit per byte is room enough; the
    // text is cut to the converted length below.
    std::wstring text(bytes.size(), L'\0');
    int n = bytes.empty() ? 0
                          : ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), &text[0],
                                                  static_cast<int>(text.size()));
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

} // namespace

bool Disc::Load(const std::wstring& root)
{
    m_root = root;
    // Cleared before the root is tested, so a failed load does not leave the tracks of an earlier
    // disc behind.
    m_tracks.clear();
    m_script.clear();
    if (::GetFileAttributesW(root.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    std::wstring folder = root;
    if (!folder.empty() && folder.back() != L'\\') {
        folder += L'\\';
    }
    folder += L"VDISC\\";
    for (int n = 1; n <= 99; ++n) {
        wchar_t name[16];
        std::swprintf(name, 16, L"TRACK%02d.WAV", n);
        Track track;
        track.path = folder + name;
        if (!FindData(track.path, &track.dataOffset, &track.bytes)) {
            break;
        }
        m_tracks.push_back(track);
    }
    std::wistringstream script(ReadText(folder + L"SCRIPT.TXT"));
    std::wstring line;
    while (std::getline(script, line)) {
        if (!line.empty() && line.back() == L'\r') {
            line.pop_back();
        }
        // The first space alone splits the line: "A 1 2" gives key "A" and value "1 2". A line
        // without a space is a key with an empty value.
        size_t space = line.find(L' ');
        m_script.emplace_back(line.substr(0, space), space == std::wstring::npos ? L"" : line.substr(space + 1));
    }
    return !m_tracks.empty();
}

std::wstring Disc::Script(const wchar_t* key) const
{
    // With a repeated key the first line in the file wins.
    for (const auto& entry : m_script) {
        if (entry.first == key) {
            return entry.second;
        }
    }
    return std::wstring();
}

ULONGLONG Disc::StartByte(size_t i) const
{
    ULONGLONG total = 0;
    for (size_t k = 0; k < i && k < m_tracks.size(); ++k) {
        total += m_tracks[k].bytes;
    }
    return total;
}

LONG Disc::StartMs(size_t i) const
{
    LONG total = 0;
    for (size_t k = 0; k < i && k < m_tracks.size(); ++k) {
        // Each track is rounded down on its own, so that StartMs(i + 1) equals StartMs(i) +
        // LengthMs(i). Two tracks of 1000 bytes give 5 + 5 = 10 ms, where 2000 bytes converted at
        // once would give 11.
        total += BytesToMs(m_tracks[k].bytes);
    }
    return total;
}

LONG Disc::LengthMs(size_t i) const
{
    return i < m_tracks.size() ? BytesToMs(m_tracks[i].bytes) : 0;
}

// Walks the tracks with their disc range [start, end) and copies the overlap with the request.
// With tracks of 1000 and 2000 bytes, offset 900 and count 300 take 100 bytes at position 900 of
// the first track, then 200 at position 0 of the second.
DWORD Disc::Read(ULONGLONG offset, BYTE* buffer, DWORD count) const
{
    DWORD done = 0;
    ULONGLONG start = 0;
    for (const Track& track : m_tracks) {
        ULONGLONG end = start + track.bytes;
        if (offset + done < end && done < count) {
            DWORD inTrack = DWORD(offset + done - start);
            DWORD want = DWORD(end - (offset + done));
            if (want > count - done) {
                want = count - done;
            }
            HANDLE file = ::CreateFileW(track.path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
            // A track file that no longer opens ends the read with the bytes copied so far, so the
            // caller sees a short count.
            if (file == INVALID_HANDLE_VALUE) {
                return done;
            }
            DWORD read = 0;
            ::SetFilePointer(file, LONG(track.dataOffset + inTrack), nullptr, FILE_BEGIN);
            BOOL ok = ::ReadFile(file, buffer + done, want, &read, nullptr);
            ::CloseHandle(file);
            done += read;
            if (!ok || read != want) {
                return done;
            }
        }
        start = end;
    }
    return done;
}

void WaveHeader(DWORD dataBytes, BYTE header[44])
{
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the data.
    PutLe32(header + 4, dataBytes + 36);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutLe32(header + 16, 16);
    header[20] = 1; // PCM
    header[21] = 0;
    header[22] = 2; // channels
    header[23] = 0;
    PutLe32(header + 24, 44100);
    // Bytes per second: 44100 frames of 4 bytes.
    PutLe32(header + 28, 176400);
    header[32] = 4; // block align
    header[33] = 0;
    header[34] = 16; // bits
    header[35] = 0;
    std::memcpy(header + 36, "data", 4);
    PutLe32(header + 40, dataBytes);
}

} // namespace vdisc
