// The photo worker's pass, run by hand through bench/photo_bench.sh (not by the test suite):
//   1. one pass (load, prepare, merge and save) over a photo document of 100 pictures of 4000 x 3000, each
//      given its screen-sized JPEG copy; the script times ImageMagick on the same pictures to the same size
//      and quality and prints the ratio;
//   2. MergeAndSave of a document of 1,000 prepared entries, the median of several runs.
// Prints "name<TAB>milliseconds" lines and leaves the pictures in <folder>\Pictures for the script.
//   photo_bench.exe <folder>
#include "BenchSupport.h"
#include "base/DataFolders.h"
#include "framework/Handles.h"
#include "modules/photo/PhotoData.h"

#include <cstdio>
#include <string>

namespace {

constexpr int kPictures = 100;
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

int Run(const std::wstring& folder)
{
    testhooks::SetAppDataFolder(folder + L"\\AppData");
    ::CreateDirectoryW((folder + L"\\AppData").c_str(), nullptr);
    const std::wstring modules = GetModuleDataFolder(true);
    if (modules.empty() || !::CreateDirectoryW((modules + L"\\Photo").c_str(), nullptr)) {
        std::fprintf(stderr, "photo_bench: no fresh Photo folder under %s\n", Utf8(folder).c_str());
        return 1;
    }
    const std::wstring document = modules + L"\\Photo\\data.xml";

    std::vector<std::wstring> large;
    if (!MakePictures(folder + L"\\Pictures", L"p", kPictures, 4000, 3000, large) || !WriteDocument(document, large)) {
        return 1;
    }
    double start = bench::NowMs();
    {
        CPhotoData data;
        data.m_bOwnsAll = 1;
        if (data.Load(document, 1) != 1) {
            std::fprintf(stderr, "photo_bench: the document does not load\n");
            return 1;
        }
        data.PrepareAll(nullptr);
        data.MergeAndSave(document);
    }
    const double pass = bench::NowMs() - start;
    const std::string written = [&] {
        std::string text;
        HANDLE file =
            ::CreateFileW(document.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        char buffer[65536];
        DWORD read = 0;
        while (file != INVALID_HANDLE_VALUE && ::ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read) {
            text.append(buffer, read);
        }
        if (file != INVALID_HANDLE_VALUE) {
            ::CloseHandle(file);
        }
        return text;
    }();
    size_t copies = 0;
    for (size_t at = written.find("\\Cache\\PF"); at != std::string::npos; at = written.find("\\Cache\\PF", at + 1)) {
        ++copies;
    }
    std::printf("pass_ms\t%.1f\ncopies\t%zu\n", pass, copies);

    std::vector<std::wstring> small;
    if (!MakePictures(folder + L"\\Small", L"s", kEntries, 640, 480, small) || !WriteDocument(document, small)) {
        return 1;
    }
    CPhotoData data;
    data.m_bOwnsAll = 1;
    if (data.Load(document, 1) != 1) {
        return 1;
    }
    data.PrepareAll(nullptr);
    const double merge = bench::MedianMs([&] { data.MergeAndSave(document); }, 5);
    std::printf("merge_ms\t%.1f\nentries\t%zu\n", merge, data.m_elements.size());
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: photo_bench.exe <folder>\n");
        return 2;
    }
    fw::ScopedCoInit com;
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    if (FAILED(com.Result()) || Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) {
        std::fprintf(stderr, "photo_bench: COM or GDI+ did not start\n");
        return 1;
    }
    const int rc = Run(argv[1]);
    Gdiplus::GdiplusShutdown(token);
    return rc;
}
