// Stand-in for the sample-music importer: records how it was started and, asked for the samples, leaves the
// marker the board looks for at start (the samples count as registered from then on), then ends.
// KAVIMPORT_STANDIN_LOG names the file that receives "args\t<arguments>" and "folder\t<working folder>".
#include "base/DataFolders.h"
#include "contracts/kavimport/KavImport.h"
#include "base/FileUtil.h"
#include "standins/common/StandinLog.h"

#include <shellapi.h>
#include <shlobj.h>

#include <string>

namespace {
// The command line without the program's own name.
std::wstring Arguments()
{
    const wchar_t* p = ::GetCommandLineW();
    if (*p == L'"') {
        for (++p; *p && *p != L'"'; ++p) {
        }
        if (*p) {
            ++p;
        }
    } else {
        while (*p && *p != L' ' && *p != L'\t') {
            ++p;
        }
    }
    if (*p == L' ') {
        ++p;
    }
    return p;
}

bool AskedForSamples()
{
    int count = 0;
    LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    bool samples = false;
    for (int i = 1; args && i < count; ++i) {
        samples |= ::lstrcmpiW(args[i], kavimport::kSamplesWord) == 0;
    }
    ::LocalFree(args);
    return samples;
}

void WriteSamplesMarker()
{
    std::wstring marker;
    if (!GetCommonProductFolder(kavimport::kMarkerName, marker)) {
        return;
    }
    ::SHCreateDirectoryExW(nullptr, marker.substr(0, marker.rfind(L'\\')).c_str(), nullptr);
    (void)WriteUtf8File(marker, L"");
}
} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    wchar_t folder[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, folder);
    standin::AppendLogLine(L"KAVIMPORT_STANDIN_LOG", L"args\t" + Arguments());
    standin::AppendLogLine(L"KAVIMPORT_STANDIN_LOG", std::wstring(L"folder\t") + folder);
    if (AskedForSamples()) {
        WriteSamplesMarker();
    }
    return 0;
}
