#include "PathInsideFolder.h"
#include "TextCompare.h"

#include <windows.h>

#include <cwctype>

namespace {

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// A drive path ("C:\") or a share ("\\server\share"); the "\\?\" and "\\.\" name spaces are not for names
// from outside.
bool IsFullyQualified(const std::wstring& path)
{
    if (path.size() >= 3 && std::iswalpha(path[0]) && path[1] == L':' && IsSeparator(path[2])) {
        return true;
    }
    if (path.size() < 3 || !IsSeparator(path[0]) || !IsSeparator(path[1])) {
        return false;
    }
    return !((path[2] == L'?' || path[2] == L'.') && (path.size() == 3 || IsSeparator(path[3])));
}

std::wstring Canonical(const std::wstring& path)
{
    if (path.empty() || path.find(L'\0') != std::wstring::npos || !IsFullyQualified(path)) {
        return {};
    }
    DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return {};
    }
    std::wstring full(size, L'\0');
    DWORD length = ::GetFullPathNameW(path.c_str(), size, &full[0], nullptr);
    if (length == 0 || length >= size) {
        return {};
    }
    full.resize(length);
    // "C:\" keeps its separator; any other folder is compared without one.
    while (full.size() > 3 && IsSeparator(full.back())) {
        full.pop_back();
    }
    return full;
}

bool SameIgnoringCase(const wchar_t* a, size_t size, const wchar_t* b)
{
    return EqualsNoCase(std::wstring_view(a, size), b);
}

// The reserved names stand for devices whatever extension follows them ("nul.txt" is NUL).
bool IsDeviceName(const std::wstring& component)
{
    size_t end = component.find(L'.');
    if (end == std::wstring::npos) {
        end = component.size();
    }
    while (end > 0 && component[end - 1] == L' ') {
        --end;
    }
    const wchar_t* stem = component.c_str();
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"}) {
        if (SameIgnoringCase(stem, end, device)) {
            return true;
        }
    }
    if (end == 4 && stem[3] >= L'1' && stem[3] <= L'9') {
        return SameIgnoringCase(stem, 3, L"COM") || SameIgnoringCase(stem, 3, L"LPT");
    }
    return false;
}

// The rule on a folder and a path both made canonical already.
bool LiesInside(const std::wstring& base, const std::wstring& full)
{
    // A drive root keeps its separator; the name below it starts right after.
    const size_t start = IsSeparator(base.back()) ? base.size() : base.size() + 1;
    if (full.size() <= start || (start > base.size() && !IsSeparator(full[base.size()])) || IsSeparator(full[start]) ||
        !SameIgnoringCase(full.c_str(), base.size(), base.c_str())) {
        return false;
    }
    // A colon below the folder is a stream of a file, not a file of the folder.
    if (full.find(L':', start) != std::wstring::npos) {
        return false;
    }
    size_t begin = start;
    while (begin < full.size()) {
        size_t end = full.find(L'\\', begin);
        if (end == std::wstring::npos) {
            end = full.size();
        }
        if (IsDeviceName(full.substr(begin, end - begin))) {
            return false;
        }
        begin = end + 1;
    }
    return true;
}

} // namespace

std::wstring PathInsideFolder(const std::wstring& path, const std::wstring& folder)
{
    const std::wstring base = Canonical(folder);
    if (base.empty()) {
        return {};
    }
    std::wstring full = Canonical(path);
    return LiesInside(base, full) ? full : std::wstring();
}

bool PathAtOrInsideFolder(const std::wstring& path, const std::wstring& folder)
{
    const std::wstring base = Canonical(folder);
    if (base.empty()) {
        return false;
    }
    const std::wstring full = Canonical(path);
    return EqualsNoCase(full, base) || LiesInside(base, full);
}

bool HasParentOrStreamPart(const std::wstring& name)
{
    if (name.find(L':') != std::wstring::npos) {
        return true;
    }
    size_t start = 0;
    for (;;) {
        const size_t end = name.find_first_of(L"\\/", start);
        if (name.compare(start, end == std::wstring::npos ? std::wstring::npos : end - start, L"..") == 0) {
            return true;
        }
        if (end == std::wstring::npos) {
            return false;
        }
        start = end + 1;
    }
}

bool NamesDevice(const std::wstring& path)
{
    if (path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) && path[2] == L'.' && IsSeparator(path[3])) {
        return true;
    }
    size_t begin = 0;
    // A drive letter is not part of the first name ("C:CON" is CON on drive C).
    if (path.size() >= 2 && std::iswalpha(path[0]) && path[1] == L':') {
        begin = 2;
    }
    while (begin <= path.size()) {
        size_t end = path.find_first_of(L"\\/", begin);
        if (end == std::wstring::npos) {
            end = path.size();
        }
        // "CON:" and "CON:stream" name the device as well.
        std::wstring name = path.substr(begin, end - begin);
        name = name.substr(0, name.find(L':'));
        if (!name.empty() && IsDeviceName(name)) {
            return true;
        }
        begin = end + 1;
    }
    return false;
}
