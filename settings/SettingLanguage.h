#pragma once
// The settings program's own language rules: the system locale never gives index 7 here, and the texts
// shown when the language library is missing are the settings program's.
#include "base/UILanguage.h"

#include <windows.h>

#include <string>

// A string of the system language's library (not the user's choice): loaded, read and freed again.
bool LoadStringForSystemLanguage(std::wstring& text, UINT id);
// The text of the error box when the language library cannot be loaded; 6 and 7 from the program's own table.
std::wstring SettingLanguageFailureText(int index);

// A title pattern of the string table ("%s ..." with one %s) filled with the program's name.
std::wstring FormatTitlePattern(const std::wstring& pattern, const std::wstring& name);

constexpr UINT kOwnFailureTextEsp = 259;
constexpr UINT kOwnFailureTextRus = 260;
