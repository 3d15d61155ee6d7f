#include "BackgroundFiles.h"

#include "BackgroundList.h"
#include "base/FileUtil.h"
#include "base/PathInsideFolder.h"
#include "base/TextCompare.h"
#include "base/XmlDoc.h"
#include "framework/Handles.h"
#include "framework/Trace.h"
#include "base/changes/ChangeFiles.h"

#include <windows.h>
#include <shlwapi.h>

#include <cwctype>

namespace {

constexpr const wchar_t* kTrace = L"background";
const wchar_t* const kBackgroundExtensions[] = {L".jpg", L".jpeg", L".swf"};

bool ContainsNoCase(const std::wstring& text, const std::wstring& part)
{
    return !part.empty() && ::StrStrIW(text.c_str(), part.c_str()) != nullptr;
}

// The path as the file system names the file (its stored letter case and long names), part by part as a
// search finds each one; the path as given when a part cannot be found. The root ("C:\", "\\server\share\")
// stays as given, with its drive letter in upper case.
std::wstring ReportedPath(const std::wstring& path)
{
    const wchar_t* rest = ::PathSkipRootW(path.c_str());
    if (!rest || path.find_first_of(L"*?") != std::wstring::npos) {
        return path;
    }
    std::wstring reported = path.substr(0, size_t(rest - path.c_str()));
    if (reported.size() >= 2 && reported[1] == L':') {
        reported[0] = wchar_t(std::towupper(reported[0]));
    }
    for (size_t at = size_t(rest - path.c_str()); at < path.size();) {
        size_t end = path.find(L'\\', at);
        end = end == std::wstring::npos ? path.size() : end;
        WIN32_FIND_DATAW found = {};
        HANDLE search = ::FindFirstFileW((reported + path.substr(at, end - at)).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            return path;
        }
        ::FindClose(search);
        reported += found.cFileName;
        if (end < path.size()) {
            reported += L'\\';
        }
        at = end + 1;
    }
    return reported;
}

} // namespace

bool HasBackgroundExtension(const std::wstring& path)
{
    for (const wchar_t* extension : kBackgroundExtensions) {
        if (EndsWithNoCase(path, extension)) {
            return true;
        }
    }
    return false;
}

bool IsBackgroundFile(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return HasBackgroundExtension(path) && attributes != INVALID_FILE_ATTRIBUTES &&
           (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool ReadBackgroundListFile(const std::wstring& listPath, std::vector<std::wstring>& paths)
{
    paths.clear();
    ByteBuffer bytes;
    std::vector<std::u16string> read;
    // No longer than the longest list: whatever follows a list does not cost it.
    constexpr size_t kLongestList = 8 + size_t(kMaxBackgroundPaths) * (4 + 2 * kMaxBackgroundPathUnits);
    if (!ReadSettingFileStart(listPath, kLongestList, bytes) || !DecodeBackgroundList(bytes, read)) {
        return false;
    }
    for (const auto& path : read) {
        paths.push_back(FromU16(path));
    }
    return true;
}

bool WriteBackgroundListFile(const std::wstring& listPath, const std::vector<std::wstring>& paths)
{
    std::vector<std::u16string> units;
    for (const auto& path : paths) {
        units.push_back(ToU16(path));
    }
    return WriteSettingFile(listPath, EncodeBackgroundList(units));
}

bool WriteDefaultBackgroundList(const std::wstring& folder, const std::wstring& listPath)
{
    std::vector<std::wstring> paths;
    for (const wchar_t* extension : kBackgroundExtensions) {
        WIN32_FIND_DATAW found = {};
        HANDLE search = ::FindFirstFileW((folder + L"\\*" + extension).c_str(), &found);
        if (search == INVALID_HANDLE_VALUE) {
            continue;
        }
        do {
            // A search for "*.jpg" also meets "x.jpgx" through its short name: only the long name counts.
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                EndsWithNoCase(found.cFileName, extension)) {
                paths.push_back(folder + L"\\" + found.cFileName);
            }
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    if (paths.empty()) {
        return false;
    }
    if (!WriteBackgroundListFile(listPath, paths)) {
        fw::Trace(kTrace, L"default list not written: " + listPath);
        return false;
    }
    return true;
}

bool SetDefaultBackgroundPath(const std::wstring& dataFile, const std::wstring& backgroundFolder)
{
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMNode> background;
    std::wstring text;
    if (doc.LoadFile(dataFile) != S_OK || SelectXmlNode(doc.Get(), L"/conf_data/background", background) != S_OK ||
        FAILED(GetXmlNodeText(background.Get(), text))) {
        return false;
    }
    // An empty text means no background is chosen; a path already in the folder is done.
    if (text.empty() || ContainsNoCase(text, backgroundFolder + L"\\")) {
        return false;
    }
    // Only a name inside the folder is completed: a full path elsewhere would be spoilt by the join, and a
    // ".." must not lead out of the folder.
    if (!::PathIsRelativeW(text.c_str()) || text[0] == L'\\' || text[0] == L'/' || HasParentOrStreamPart(text)) {
        fw::Trace(kTrace, L"background not in the folder, left as it is: " + dataFile);
        return false;
    }
    const std::wstring joined = PathInsideFolder(backgroundFolder + L"\\" + text, backgroundFolder);
    if (joined.empty()) {
        return false;
    }
    if (FAILED(SetXmlNodeText(background.Get(), ReportedPath(joined)))) {
        return false;
    }
    ::SetFileAttributesW(dataFile.c_str(), FILE_ATTRIBUTE_NORMAL);
    return ReplaceFileSafely(dataFile, L"~bk", [&doc](const std::wstring& temp) { return doc.Save(temp) == S_OK; });
}
