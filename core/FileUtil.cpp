#include "FileUtil.h"

#include "framework/Handles.h"

#include <string>
#include <vector>

namespace {
bool ReadWhole(const std::wstring& path, std::string& bytes)
{
    fw::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return false;
    }
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart > 0x7FFFFFFF) {
        return false;
    }
    bytes.assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD got = 0;
    if (!bytes.empty() && !::ReadFile(file.get(), &bytes[0], DWORD(bytes.size()), &got, nullptr)) {
        return false;
    }
    bytes.resize(got);
    return true;
}

// Writes beside the target, then replaces it, so a failure never leaves the target cut short.
bool WriteReplacing(const std::wstring& path, const char* data, size_t size)
{
    std::wstring temp = path + L".tmp~";
    {
        fw::UniqueHandle file(::CreateFileW(temp.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                            FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) {
            return false;
        }
        DWORD written = 0;
        if (size > 0 && (!::WriteFile(file.get(), data, DWORD(size), &written, nullptr) || written != size)) {
            file.reset();
            ::DeleteFileW(temp.c_str());
            return false;
        }
    }
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!::MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ::DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}
} // namespace

bool FileExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool CopyFileReplace(const std::wstring& destination, const std::wstring& source, int overwrite)
{
    if (FileExists(destination) && overwrite != 1) {
        return true;
    }
    fw::UniqueHandle in(::CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in) {
        return false;
    }
    std::wstring temp = destination + L".tmp~";
    {
        fw::UniqueHandle out(::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!out) {
            return false;
        }
        char block[1024];
        for (;;) {
            DWORD got = 0;
            if (!::ReadFile(in.get(), block, sizeof(block), &got, nullptr)) {
                out.reset();
                ::DeleteFileW(temp.c_str());
                return false;
            }
            if (got == 0) {
                break;
            }
            DWORD written = 0;
            if (!::WriteFile(out.get(), block, got, &written, nullptr) || written != got) {
                out.reset();
                ::DeleteFileW(temp.c_str());
                return false;
            }
        }
    }
    ::SetFileAttributesW(destination.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!::MoveFileExW(temp.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        ::DeleteFileW(temp.c_str());
        return false;
    }
    return true;
}

bool CopyFolderTree(const std::wstring& destination, const std::wstring& source, int depth, int overwrite)
{
    WIN32_FIND_DATAW fd;
    fw::UniqueFind find(::FindFirstFileW((source + L"/*").c_str(), &fd));
    if (!find) {
        return false;
    }
    do {
        std::wstring name = fd.cFileName;
        if (name == L"." || name == L"..") {
            continue;
        }
        std::wstring target = destination + L"\\" + name;
        std::wstring entry = source + L"\\" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (depth - 1 < 1) {
                continue;
            }
            if (!::CreateDirectoryW(target.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
                return false;
            }
            if (!CopyFolderTree(target, entry, depth - 1, overwrite)) {
                return false;
            }
        } else if (!CopyFileReplace(target, entry, overwrite)) {
            return false;
        }
    } while (::FindNextFileW(find.get(), &fd));
    return true;
}

bool RewriteFileTrimmed(const std::wstring& path, const std::wstring& mode, const std::wstring& newPath)
{
    std::string bytes;
    if (!ReadWhole(path, bytes)) {
        return true;
    }
    // Read as text: each CR LF pair becomes one LF. Everything read is kept, the last line too even
    // without a line end.
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            continue;
        }
        text.push_back(bytes[i]);
    }
    if (mode != L"\n") {
        std::string crlf;
        crlf.reserve(text.size() + text.size() / 16);
        for (char c : text) {
            if (c == '\n') {
                crlf.push_back('\r');
            }
            crlf.push_back(c);
        }
        text.swap(crlf);
    }
    WriteReplacing(newPath.empty() ? path : newPath, text.data(), text.size());
    return true;
}

bool ReadCountedString(HANDLE file, DWORD maxChars, std::wstring& out)
{
    DWORD count = 0;
    DWORD got = 0;
    if (!::ReadFile(file, &count, sizeof(count), &got, nullptr) || got != sizeof(count) || count > maxChars) {
        return false;
    }
    LARGE_INTEGER size = {}, position = {}, zero = {};
    if (!::GetFileSizeEx(file, &size) || !::SetFilePointerEx(file, zero, &position, FILE_CURRENT) ||
        size.QuadPart - position.QuadPart < LONGLONG(count) * 2) {
        return false;
    }
    std::wstring text(count, L'\0');
    if (count > 0 && (!::ReadFile(file, &text[0], count * 2, &got, nullptr) || got != count * 2)) {
        return false;
    }
    out = text;
    return true;
}
