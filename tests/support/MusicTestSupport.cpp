/*
 * Makes and checks the media files that music tests need, and puts the Status registry value back
 * after a test. MakePng and JpegWidth call GDI+, so a GdiplusSession must be alive around them.
 * WriteToneWav builds its file by hand and needs no session.
 */
#include "MusicTestSupport.h"

#include "base/ImageResize.h"
#include "base/RegistryUtil.h"
#include "music/MusicRegistry.h"
#include "tests/support/TestSupport.h"

#include <objidl.h>

#include <gdiplus.h>

#include <cmath>
#include <vector>

namespace mt {

GdiplusSession::GdiplusSession()
{
    Gdiplus::GdiplusStartupInput input;
    m_ok = Gdiplus::GdiplusStartup(&m_token, &input, nullptr) == Gdiplus::Ok;
}

GdiplusSession::~GdiplusSession()
{
    // Only a successful startup yields a token that may be shut down.
    if (m_ok) {
        Gdiplus::GdiplusShutdown(m_token);
    }
}

std::string MakePng(const std::wstring& path, int width, int height)
{
    {
        Gdiplus::Bitmap bitmap(width, height, PixelFormat24bppRGB);
        {
            // The inner scope ends the drawing before the bitmap is saved.
            Gdiplus::Graphics graphics(&bitmap);
            graphics.Clear(Gdiplus::Color(255, 30, 120, 200));
        }
        CLSID encoder;
        if (GetEncoderClsid(L"image/png", &encoder) < 0 ||
            bitmap.Save(path.c_str(), &encoder, nullptr) != Gdiplus::Ok) {
            return {};
        }
    }
    // Read only after the bitmap is destroyed, so GDI+ no longer holds anything on the file.
    std::string bytes;
    ts::ReadFileBytes(path, &bytes);
    return bytes;
}

int JpegWidth(const std::wstring& path)
{
    if (!ts::Exists(path)) {
        return 0;
    }
    Gdiplus::Bitmap bitmap(path.c_str());
    GUID format{};
    // The raw format comes from the file's content, so a PNG named .jpg also gives 0.
    if (bitmap.GetLastStatus() != Gdiplus::Ok || bitmap.GetRawFormat(&format) != Gdiplus::Ok ||
        format != Gdiplus::ImageFormatJPEG) {
        return 0;
    }
    return static_cast<int>(bitmap.GetWidth());
}

bool WriteToneWav(const std::wstring& path, int channels, int bitsPerSample, int rate, double seconds, double frequency)
{
    const int bytes = bitsPerSample / 8;
    const auto frames = static_cast<std::uint32_t>(rate * seconds);
    // Half a second at 8000 Hz is 4000 frames; 16-bit stereo makes that 16000 bytes.
    const std::uint32_t dataSize = frames * channels * bytes;
    std::string out;
    auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
        }
    };
    auto put16 = [&](std::uint16_t v) {
        out.push_back(static_cast<char>(v & 0xFF));
        out.push_back(static_cast<char>(v >> 8));
    };
    out += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: the 44-byte header counts as 36.
    put32(36 + dataSize);
    out += "WAVEfmt ";
    put32(16);
    // Format 1 is uncompressed PCM.
    put16(1);
    put16(static_cast<std::uint16_t>(channels));
    put32(static_cast<std::uint32_t>(rate));
    put32(static_cast<std::uint32_t>(rate * channels * bytes));
    put16(static_cast<std::uint16_t>(channels * bytes));
    put16(static_cast<std::uint16_t>(bitsPerSample));
    out += "data";
    put32(dataSize);
    constexpr double kPi = 3.14159265358979323846;
    for (std::uint32_t i = 0; i < frames; ++i) {
        // Half of full scale, so the tone cannot clip; a frequency of 0 writes silence.
        const double v = frequency > 0 ? 0.5 * std::sin(2 * kPi * frequency * i / rate) : 0.0;
        for (int c = 0; c < channels; ++c) {
            if (bytes == 1) {
                // 8-bit WAV samples are unsigned around 128, so the tone stays between 65 and 192.
                // The 16-bit ones below are signed around 0.
                out.push_back(static_cast<char>(static_cast<int>(std::lround(128 + v * 127))));
            } else {
                put16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767))));
            }
        }
    }
    return ts::WriteFileBytes(path, out);
}

MusicStatusKeeper::MusicStatusKeeper()
{
    m_had = GetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Status", m_value);
}

MusicStatusKeeper::~MusicStatusKeeper()
{
    if (m_had) {
        SetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Status", m_value);
    } else {
        // The value did not exist at the start, so whatever the test wrote is deleted instead of
        // being set to a default.
        Clear();
    }
}

DWORD MusicStatusKeeper::Read()
{
    DWORD value = 0;
    GetRegDword(HKEY_CURRENT_USER, kMusicRegKey, L"Status", value);
    return value;
}

void MusicStatusKeeper::Clear()
{
    DeleteRegValue(HKEY_CURRENT_USER, kMusicRegKey, L"Status");
}

} // namespace mt
