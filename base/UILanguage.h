#pragma once
// The user-interface language: its index (0 jpn, 1 fra, 2 gbr, 3 ita, 4 deu, 5 usa, 6 esp, 7 rus), the
// language resource library that belongs to it and the texts shown when that library cannot be loaded.
#include <windows.h>

#include <string>

// The index of this process, computed on the first call: from the system locale unless ./locale of the
// per-user or else the all-users Modules folder's data.xml names a known code.
int& GetUILanguage();
// Test seam: computes the index again (after the test has changed the data files) and keeps it.
int& RecomputeUILanguage();

// The rule that gives the index of the system locale, where GetUILanguage starts: the board's
// LanguageIndexFromLcid unless a program sets its own before the first GetUILanguage.
using SystemLanguageRule = int (*)();
void SetSystemLanguageRule(SystemLanguageRule rule);

// The index that a system default locale gives.
int LanguageIndexFromLcid();
int LanguageIndexFromLcid(LCID lcid);
// The settings and wake-up programs' rule: the board's table without Russian, which is one of "anything else"
// (5) there, so that the system locale never gives index 7.
int GetLanguageIndex();
int GetLanguageIndex(LCID lcid);

// ./locale below the root element of the XML file at `path`, compared case-sensitively with the codes.
// True and `index` set when it names one; false with `index` untouched otherwise.
bool ReadLocaleIndex(const std::wstring& path, int& index);
// ReadLocaleIndex on the per-user Modules folder's data.xml, then on the all-users one.
bool ReadUserLocaleIndex(int& index);

// The full path of the language library of `index` in the program's own folder; any index outside the
// table gives the English (usa) library.
std::wstring GetLanguageDllPath(int index);

// The text shown when the language library cannot be loaded; for 6 and 7 it comes from the program's
// own string table (strings 257 and 258 of the executable).
std::wstring LanguageLoadFailureText(int index);
