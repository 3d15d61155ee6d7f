/*
 * Reads single strings for the system language, supplies error texts for when its library cannot
 * be used, and fills title patterns. The library is opened as data for one string and let go on
 * return, and the caller's text changes only on success.
 */
#include "SettingLanguage.h"

#include "base/UILanguage.h"
#include "framework/Handles.h"
#include "framework/WinApp.h"

bool LoadStringForSystemLanguage(std::wstring& text, UINT id)
{
    fw::UniqueModule library(
        ::LoadLibraryExW(GetLanguageDllPath(GetLanguageIndex()).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!library) {
        return false;
    }
    std::wstring loaded = fw::LoadResString(library.get(), id);
    // An empty string counts as a failure, so the caller's text is still what it was.
    if (loaded.empty()) {
        return false;
    }
    text.swap(loaded);
    return true;
}

std::wstring SettingLanguageFailureText(int index)
{
    switch (index) {
    case 0:
        return L"必要なファイルが存在しない、または壊れているため Vellisto の設定を起動できません。\r\n"
               L"Vellisto を再インストールしてください。";
    case 1:
        return L"Impossible de démarrer Pellux Daytide car les fichiers nécessaires n'existent pas ou sont "
               L"altérés.\r\nRéinstallez Pellux Daytide.";
    case 2:
        return L"Cannot start Pellux Daytide settings because the necessary files do not exist or the files are "
               L"corrupted.\r\nPlease install Pellux Daytide again.";
    case 6:
        // Read from the running program's own module, so this text does not depend on the language
        // library that failed.
        return fw::LoadResString(::GetModuleHandleW(nullptr), kOwnFailureTextEsp);
    case 7:
        return fw::LoadResString(::GetModuleHandleW(nullptr), kOwnFailureTextRus);
    default:
        return L"Cannot start Vellisto settings because the necessary files do not exist or the files are "
               L"corrupted.\r\nPlease install Vellisto again.";
    }
}

std::wstring FormatTitlePattern(const std::wstring& pattern, const std::wstring& name)
{
    // Only the one %s: the wide printf family does not agree across runtimes on what %s takes.
    std::wstring text = pattern;
    // `%s options` with the name `Board` becomes `Board options`. A pattern without %s comes back
    // unchanged.
    const size_t at = text.find(L"%s");
    if (at != std::wstring::npos) {
        text.replace(at, 2, name);
    }
    return text;
}
