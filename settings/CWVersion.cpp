/*
 * Shows the product version when the page's dialog is initialised: the first line of version.txt
 * is read, converted to UTF-16 and put behind the application's name, and a built-in version takes
 * over when that line is empty or cannot be read.
 */
#include "CWVersion.h"

#include "base/DataFolders.h"
#include "framework/WinApp.h"

#include <cstdio>

namespace {
const wchar_t kFallbackVersion[] = L"1.0.00.07110";

// The file's first line as 8-bit text of the system's code page; empty when it cannot be read.
std::wstring FirstLine(const std::wstring& path)
{
    FILE* file = _wfopen(path.c_str(), L"rt");
    if (!file) {
        return std::wstring();
    }
    char line[1024] = {};
    bool read = std::fgets(line, sizeof(line), file) != nullptr;
    std::fclose(file);
    if (!read) {
        return std::wstring();
    }
    std::string text(line);
    // fgets keeps the line end, so it is cut off here; a file that starts with a blank line thus
    // gives an empty text and the fallback version.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    // The length is passed explicitly, so the count has no terminating null in it; an empty text
    // gives 0 and an empty result.
    int chars = ::MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(chars), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), wide.data(), chars);
    return wide;
}
} // namespace

std::wstring VersionLine(const std::wstring& appName, const std::wstring& versionFile)
{
    std::wstring version = FirstLine(versionFile);
    if (version.empty()) {
        version = kFallbackVersion;
    }
    return appName + L" Version " + version;
}

CCWVersion::CCWVersion(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font)
    : CInfoPage(kVersionTemplate, pageList, okButton, font)
{
    Kind = 3;
    Name = fw::LoadResString(kVersionName);
    Description = fw::LoadResString(kVersionDescription);
}

BOOL CCWVersion::OnInitDialog()
{
    CInfoPage::OnInitDialog();
    std::wstring file;
    GetProgramFolderPath(L"version.txt", file);
    fw::CWinApp* app = fw::AfxGetApp();
    ::SetDlgItemTextW(m_hWnd, 1008, VersionLine(app ? app->m_appName : L"Pellux Daytide", file).c_str());
    return TRUE;
}
