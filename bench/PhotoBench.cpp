// The slideshow's copies and the photo document, run by hand through bench/photo_bench.sh (not by the suite):
//   photo_bench.exe copy <source> <target> <bound>
//                                           one copy, as the photo worker (bound 0) or the album art (256) makes
//                                           it (the script times this whole process against ImageMagick's on the
//                                           same bytes and measures how far the two copies differ)
//   photo_bench.exe steps <source>          the copy's steps in this process, each the median of interleaved
//                                           rounds: the decode, GDI+'s DrawImage scaling (plain bilinear)
//                                           against the board's filtered reduction, and the JPEG encode
//   photo_bench.exe merge <folder>          MergeAndSave of a document of 1,000 prepared entries
// Prints "name<TAB>milliseconds" lines.
#include "BenchSupport.h"
#include "base/DataFolders.h"
#include "base/ImageResize.h"
#include "framework/Handles.h"
#include "modules/photo/PhotoData.h"

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

namespace {

constexpr int kEntries = 1000;

std::string Utf8(const std::wstring& wide)
{
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(std::max(size, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
    return text;
}

bool WriteText(const std::wstring& path, const std::string& text)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    DWORD written = 0;
    const bool ok =
        ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) && written == text.size();
    return ::CloseHandle(file) && ok;
}

// A document naming the pictures, each as a file of its own.
bool WriteDocument(const std::wstring& path, const std::vector<std::wstring>& pictures)
{
    std::string xml = "<conf_data><main layout=\"BoardLayout\">";
    for (const wchar_t* name : PhotoLayoutNames) {
        const std::string n = Utf8(name);
        xml += "<" + n + "><slideshow>true</slideshow><interval>10</interval></" + n + ">";
    }
    xml += "<contents>";
    for (const auto& picture : pictures) {
        xml += "<file>" + Utf8(picture) + "</file>";
    }
    return WriteText(path, xml + "</contents></main></conf_data>");
}

// The pictures: one made, the rest copies of it under other names.
bool MakePictures(const std::wstring& folder, const wchar_t* stem, int count, UINT width, UINT height,
                  std::vector<std::wstring>& pictures)
{
    ::CreateDirectoryW(folder.c_str(), nullptr);
    for (int i = 0; i < count; ++i) {
        wchar_t name[32];
        std::swprintf(name, 32, L"\\%ls%04d.jpg", stem, i);
        pictures.push_back(folder + name);
        if (i == 0 ? !bench::MakeJpeg(pictures[0], width, height)
                   : !::CopyFileW(pictures[0].c_str(), pictures.back().c_str(), FALSE)) {
            std::fprintf(stderr, "photo_bench: %s not made\n", Utf8(pictures.back()).c_str());
            return false;
        }
    }
    return true;
}

int Merge(const std::wstring& folder)
{
    testhooks::SetAppDataFolder(folder + L"\\AppData");
    ::CreateDirectoryW((folder + L"\\AppData").c_str(), nullptr);
    const std::wstring modules = GetModuleDataFolder(true);
    if (modules.empty() || !::CreateDirectoryW((modules + L"\\Photo").c_str(), nullptr)) {
        std::fprintf(stderr, "photo_bench: no fresh Photo folder under %s\n", Utf8(folder).c_str());
        return 1;
    }
    const std::wstring document = modules + L"\\Photo\\data.xml";
    std::vector<std::wstring> small;
    if (!MakePictures(folder + L"\\Small", L"s", kEntries, 640, 480, small) || !WriteDocument(document, small)) {
        return 1;
    }
    CPhotoData data;
    data.m_bOwnsAll = 1;
    if (data.Load(document, 1) != 1) {
        std::fprintf(stderr, "photo_bench: the document does not load\n");
        return 1;
    }
    data.PrepareAll(nullptr);
    const double merge = bench::MedianMs([&] { data.MergeAndSave(document); }, 5);
    std::printf("merge_ms\t%.1f\nentries\t%zu\n", merge, data.m_elements.size());
    return 0;
}

int Steps(const std::wstring& source)
{
    Gdiplus::Bitmap picture(source.c_str());
    const INT width = static_cast<INT>(picture.GetWidth());
    const INT height = static_cast<INT>(picture.GetHeight());
    if (picture.GetLastStatus() != Gdiplus::Ok || width <= 1280) {
        std::fprintf(stderr, "photo_bench: %s is no picture wider than 1280\n", Utf8(source).c_str());
        return 1;
    }
    const INT copyHeight = static_cast<INT>(1280LL * height / width);
    double decode = bench::MedianMs(
        [&] {
            Gdiplus::Bitmap again(source.c_str());
            // Decoding is deferred until the pixels are asked for.
            Gdiplus::Color pixel;
            again.GetPixel(0, 0, &pixel);
        },
        3);
    Gdiplus::Bitmap copy(1280, copyHeight, PixelFormat32bppARGB);
    bool scaled = true;
    auto times = bench::InterleavedMedians(
        [&] {
            Gdiplus::Graphics graphics(&copy);
            graphics.DrawImage(&picture, 0, 0, 1280, copyHeight);
        },
        [&] { scaled = ScaleImageDown(picture, copy) && scaled; }, 5);
    CLSID jpeg;
    GetEncoderClsid(L"image/jpeg", &jpeg);
    const std::wstring target = source + L".steps.jpg";
    double encode = bench::MedianMs([&] { copy.Save(target.c_str(), &jpeg, nullptr); }, 5);
    ::DeleteFileW(target.c_str());
    std::printf("decode_ms\t%.1f\ndrawimage_ms\t%.1f\nscale_ms\t%.1f\nencode_ms\t%.1f\n", decode, times.first,
                times.second, encode);
    return scaled ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const std::wstring mode = argc > 1 ? argv[1] : L"";
    if (!((mode == L"steps" || mode == L"merge") && argc == 3) && !(mode == L"copy" && argc == 5)) {
        std::fprintf(stderr, "usage: photo_bench.exe copy <source> <target> <bound> | steps <source> | "
                             "merge <folder>\n");
        return 2;
    }
    fw::ScopedCoInit com;
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (FAILED(com.Result()) || Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
        std::fprintf(stderr, "photo_bench: COM or GDI+ did not start\n");
        return 1;
    }
    int rc = 0;
    if (mode == L"copy") {
        rc = ResizeImageFile(argv[2], argv[3], 1, static_cast<UINT>(std::wcstoul(argv[4], nullptr, 10))) == 1 ? 0 : 1;
    } else if (mode == L"steps") {
        rc = Steps(argv[2]);
    } else {
        rc = Merge(argv[2]);
    }
    Gdiplus::GdiplusShutdown(token);
    return rc;
}
