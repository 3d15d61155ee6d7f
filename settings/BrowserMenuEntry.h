#pragma once
// The browser's context-menu entry that adds a feed to the board: the script page lutan.html beside the
// settings program, which starts it with "-addrss" and the URL, and its registration for every user.
#include <functional>
#include <string>
#include <vector>

extern const wchar_t* const kBrowserScriptPageName;
extern const wchar_t* const kBrowserMenuKey;

// The page's bytes for the program at `programPath`. The path stands in a script string literal in single
// quotes; it is written with every character that could end or bend the literal, and every one beyond ASCII,
// as a script escape, so the page names the program exactly whatever the code page.
std::string BuildBrowserScriptPage(const std::wstring& programPath);
// Writes the page for the program at `programPath` to `pagePath`, whole or not at all.
bool WriteBrowserScriptPage(const std::wstring& pagePath, const std::wstring& programPath);

// The entry's text: string 193 with the program's name, in the system's language when the user chose another
// (falling back to the loaded language library); empty when no text can be had.
std::wstring BrowserMenuText();

// Writes (install) or removes the entry "Software\...\MenuExt\<text>" in the current user's hive, the Default
// User hive and each local user's hive that can be loaded (not those of users logged on meanwhile). An empty
// text does nothing: the menu key itself must never be written or removed.
void SetBrowserMenuEntry(bool install, const std::wstring& menuText, const std::wstring& pagePath);

namespace testhooks {
// The local accounts' SIDs (string form) in place of the system's account list; an empty function gives the
// system's back. Wine knows one account only.
void SetLocalAccountSids(std::function<std::vector<std::wstring>()> accounts);
// Called while a user's hive is loaded under HKEY_USERS\<name>, after the entry was written or removed there and
// before the hive is unloaded (Wine does not write an unloaded hive back to its file).
void SetLoadedHiveHook(std::function<void(const std::wstring& name)> hook);
} // namespace testhooks
