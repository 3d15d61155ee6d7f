#pragma once
// What the music tests make for themselves: pictures and tone files, GDI+ for the album art, and the
// controller's registry value kept as it was.
#include <windows.h>

#include <cstdint>
#include <string>

namespace mt {

class GdiplusSession {
public:
    GdiplusSession();
    ~GdiplusSession();
    GdiplusSession(const GdiplusSession&) = delete;
    GdiplusSession& operator=(const GdiplusSession&) = delete;
    bool Ok() const { return m_ok; }

private:
    ULONG_PTR m_token = 0;
    bool m_ok = false;
};

// A PNG picture of the given size; its bytes.
std::string MakePng(const std::wstring& path, int width, int height);
// Width of a JPEG file, 0 when the file is missing or not a JPEG.
int JpegWidth(const std::wstring& path);

// A PCM WAV file of a sine tone (silence for frequency 0).
bool WriteToneWav(const std::wstring& path, int channels, int bitsPerSample, int rate, double seconds,
                  double frequency);

// Saves `Status` of the music key and puts it back (or deletes it) at the end.
class MusicStatusKeeper {
public:
    MusicStatusKeeper();
    ~MusicStatusKeeper();
    MusicStatusKeeper(const MusicStatusKeeper&) = delete;
    MusicStatusKeeper& operator=(const MusicStatusKeeper&) = delete;
    // The value now, or 0 when there is none.
    static DWORD Read();
    static void Clear();

private:
    DWORD m_value = 0;
    bool m_had = false;
};

} // namespace mt
