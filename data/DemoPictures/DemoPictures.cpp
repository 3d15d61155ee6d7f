// The demonstration's pictures: tools/run.sh runs it before the board, so that the demo movie's slideshow has
// something to prepare. It draws two pictures larger than the screen and one smaller, saves them as JPEG
// into <folder>, and writes the photo settings document <data.xml> naming them (environment variables in
// both paths are expanded). It is no part of the product.
//   DemoPictures.exe <folder> <data.xml>
#include "base/SystemUtil.h"
#include "base/TextEscape.h"
#include "modules/photo/PhotoData.h"

#include <windows.h>
#include <shlobj.h>

// Lean Windows headers leave out what GDI+ needs.
#include <objidl.h>

#include <gdiplus.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The name is joined to the output folder as it stands, so it has to carry its own extension. The
// sky colour fills the whole canvas first and the sea colour is painted over its lower part.
struct DemoPicture {
    const wchar_t* name;
    INT width, height;
    Gdiplus::Color sky, sea;
};

// The order here is also the order of the file elements in the settings document.
const DemoPicture kPictures[] = {
    {L"Harbour.jpg", 2400, 1800, Gdiplus::Color(255, 120, 170, 220), Gdiplus::Color(255, 20, 60, 120)},
    {L"Garden.jpg", 2048, 1536, Gdiplus::Color(255, 230, 210, 140), Gdiplus::Color(255, 40, 130, 50)},
    {L"Tide.jpg", 1024, 768, Gdiplus::Color(255, 250, 160, 90), Gdiplus::Color(255, 30, 90, 110)},
};

// Looks the encoder up by MIME type among the installed ones. GDI+ must already be started; on
// false, clsid is left as it was.
bool JpegEncoder(CLSID& clsid)
{
    UINT count = 0, size = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &size) != Gdiplus::Ok || size == 0) {
        return false;
    }
    // The size is in bytes and exceeds count times the structure size, because GDI+ puts the
    // strings that the entries point to into the same block. The buffer therefore has to outlive
    // the reads of MimeType below.
    std::vector<BYTE> buffer(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok) {
        return false;
    }
    for (UINT i = 0; i < count; ++i) {
        if (wcscmp(codecs[i].MimeType, L"image/jpeg") == 0) {
            clsid = codecs[i].Clsid;
            return true;
        }
    }
    return false;
}

bool Draw(const DemoPicture& picture, const std::wstring& path, const CLSID& jpeg)
{
    Gdiplus::Bitmap bitmap(picture.width, picture.height, PixelFormat24bppRGB);
    {
        // The inner scope destroys the Graphics before Save, so drawing is finished and the bitmap
        // is no longer in use when it is encoded.
        Gdiplus::Graphics graphics(&bitmap);
        graphics.Clear(picture.sky);
        Gdiplus::SolidBrush sea(picture.sea);
        // The last two arguments are a width and a height, not a corner. At 2400 x 1800 the sea
        // starts at y = 1080 and would reach 2880; the bitmap's edge clips it at 1800.
        graphics.FillRectangle(&sea, 0, picture.height * 3 / 5, picture.width, picture.height);
        Gdiplus::SolidBrush sun(Gdiplus::Color(255, 255, 240, 200));
        // Both diameters come from the height, which keeps the sun round. At 2400 x 1800 it is 360
        // across at (400, 300) and ends at y = 660, above the sea.
        graphics.FillEllipse(&sun, picture.width / 6, picture.height / 6, picture.height / 5, picture.height / 5);
    }
    return bitmap.Save(path.c_str(), &jpeg, nullptr) == Gdiplus::Ok;
}

bool WriteUtf8(const std::wstring& path, const std::wstring& wide)
{
    // The length is passed explicitly, so no terminator is counted or written. Empty text gives
    // size 0 and fails below, before any existing file is truncated.
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(size), '\0');
    if (size <= 0 || ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                                           nullptr, nullptr) != size) {
        return false;
    }
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    bool ok =
        ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
    // CloseHandle stands first so that the handle is closed even when the write failed.
    return ::CloseHandle(file) && ok;
}

// Saves the pictures first and writes the document last, so a failed picture ends the run with 1
// before a document naming it is written.
int Run(const std::wstring& folder, const std::wstring& document)
{
    CLSID jpeg{};
    if (!JpegEncoder(jpeg)) {
        std::fwprintf(stderr, L"DemoPictures: no JPEG encoder\n");
        return 1;
    }
    ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    const std::wstring photo = document.substr(0, document.find_last_of(L'\\'));
    ::SHCreateDirectoryExW(nullptr, photo.c_str(), nullptr);
    std::wstring contents;
    for (const auto& picture : kPictures) {
        const std::wstring path = folder + L"\\" + picture.name;
        if (!Draw(picture, path, jpeg)) {
            std::fwprintf(stderr, L"DemoPictures: %ls not written\n", path.c_str());
            return 1;
        }
        // A folder name may contain an ampersand, which would break the XML if it were inserted
        // raw.
        contents += L"<file>" + EscapeXmlText(path) + L"</file>";
    }
    std::wstring xml = L"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<conf_data><main layout=\"BoardLayout\">";
    for (const wchar_t* name : PhotoLayoutNames) {
        xml += std::wstring(L"<") + name + L"><slideshow>true</slideshow><interval>10</interval></" + name + L">";
    }
    xml += L"<contents>" + contents + L"</contents></main></conf_data>\r\n";
    if (!WriteUtf8(document, xml)) {
        std::fwprintf(stderr, L"DemoPictures: %ls not written\n", document.c_str());
        return 1;
    }
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fwprintf(stderr, L"usage: DemoPictures.exe <folder> <data.xml>\n");
        return 2;
    }
    std::wstring folder;
    std::wstring document;
    if (!ExpandEnvironment(argv[1], folder) || !ExpandEnvironment(argv[2], document) || folder.empty() ||
        document.empty()) {
        return 2;
    }
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
        return 1;
    }
    // Run is a function of its own so that its GDI+ objects are destroyed before GdiplusShutdown.
    const int rc = Run(folder, document);
    Gdiplus::GdiplusShutdown(token);
    return rc;
}
