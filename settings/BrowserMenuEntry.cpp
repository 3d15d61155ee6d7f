/*
 * Registers a script page as an Internet Explorer context-menu entry and builds that page.
 * BuildBrowserScriptPage joins two fixed halves around the escaped program path, and
 * WriteBrowserScriptPage stores the result through a temporary file. SetBrowserMenuEntry writes or
 * deletes one registry key per user: first in the current user's hive, then in hive files that it
 * loads under HKEY_USERS, changes and unloads one at a time. A failure in one hive is not reported
 * to the caller, and the work goes on with the next user. Removal needs the same menu text as
 * installation, since the text is the key's name.
 */
#include "BrowserMenuEntry.h"

#include "SettingLanguage.h"
#include "base/FileUtil.h"
#include "base/ProcessUtil.h"
#include "base/RegistryUtil.h"
#include "base/ResourceDll.h"
#include "base/SystemUtil.h"
#include "base/UILanguage.h"
#include "framework/Handles.h"
#include "framework/Trace.h"
#include "framework/WinApp.h"

#include <windows.h>
#include <lm.h>
#include <shlobj.h>

#include <cstdio>
#include <vector>

const wchar_t* const kBrowserScriptPageName = L"lutan.html";
const wchar_t* const kBrowserMenuKey = L"Software\\Microsoft\\Internet Explorer\\MenuExt";

namespace {

constexpr const wchar_t* kTrace = L"browser menu";
constexpr UINT kMenuTextString = 193;
// Offered on images (0x02) and on links (0x20).
constexpr DWORD kMenuContexts = 0x22;

std::function<std::vector<std::wstring>()> g_accountSids;
std::function<void(const std::wstring&)> g_loadedHiveHook;

// The page takes the address of the active element, if it has one, and otherwise the address of
// the document. Double quotes in it become %22, since the address is later put between double
// quotes on the command line. The text stops inside a single-quoted literal, which the program
// path fills and kPageTail closes.
const char kPageHead[] = "<html>\r\n"
                         "<script language=\"JavaScript\" defer>\r\n"
                         "var win = external.menuArguments;\r\n"
                         "var active = win.document.activeElement;\r\n"
                         "var url = (active && active.href) ? active.href : win.location.href;\r\n"
                         "url = url.replace(/\"/g, \"%22\");\r\n"
                         "try {\r\n"
                         "    var shell = new ActiveXObject(\"WScript.Shell\");\r\n"
                         "    shell.run(\"\\\"\" + '";
const char kPageTail[] = "' + \"\\\" -addrss \\\"\" + url + \"\\\"\", 1);\r\n"
                         "} catch (e) {\r\n"
                         "}\r\n"
                         "</script>\r\n"
                         "</html>\r\n";

std::string ScriptLiteralText(const std::wstring& text)
{
    std::string out;
    for (const wchar_t c : text) {
        if (c == L'\\') {
            out += "\\\\";
        } else if (c == L'\'') {
            out += "\\'";
        } else if (c >= 0x20 && c < 0x7F && c != L'<' && c != L'>') {
            out += static_cast<char>(c);
        } else {
            // A backslash, the u, four hex digits and the terminating NUL take seven of the eight
            // bytes, as wchar_t has 16 bits on Windows.
            char escape[8];
            std::snprintf(escape, sizeof(escape), "\\u%04X", static_cast<unsigned>(c));
            out += escape;
        }
    }
    return out;
}

void WriteOrRemoveEntry(HKEY root, const std::wstring& key, bool install, const std::wstring& pagePath)
{
    // The key's default value holds the page's path, and Contexts the mask of places where the
    // entry is shown. RegDeleteKeyW refuses a key that has subkeys.
    if (install) {
        (void)SetRegString(root, key, L"", pagePath);
        (void)SetRegDword(root, key, L"Contexts", kMenuContexts);
    } else {
        (void)::RegDeleteKeyW(root, key.c_str());
    }
}

// Loads a user's hive file under HKEY_USERS\<name>, writes or removes the entry there and unloads it. A hive
// in use (a user logged on) does not load and is skipped.
void EntryInHive(const std::wstring& hiveFile, const std::wstring& name, const std::wstring& menuKey, bool install,
                 const std::wstring& pagePath)
{
    if (::RegLoadKeyW(HKEY_USERS, name.c_str(), hiveFile.c_str()) != ERROR_SUCCESS) {
        return;
    }
    WriteOrRemoveEntry(HKEY_USERS, name + L"\\" + menuKey, install, pagePath);
    if (g_loadedHiveHook) {
        g_loadedHiveHook(name);
    }
    fw::Trace(kTrace, std::wstring(install ? L"entry written in hive " : L"entry removed from hive ") + name);
    // A hive left loaded would keep the user's file in use, so a failure is at least traced.
    if (::RegUnLoadKeyW(HKEY_USERS, name.c_str()) != ERROR_SUCCESS) {
        fw::Trace(kTrace, L"hive not unloaded: " + name);
    }
}

// The profile folder that the system keeps for the account; empty for an account that never had one.
std::wstring ProfileFolderOf(const std::wstring& sid)
{
    const std::wstring key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" + sid;
    std::wstring folder;
    return GetRegPath(HKEY_LOCAL_MACHINE, key, L"ProfileImagePath", folder) ? folder : std::wstring();
}

bool SidStringOf(const wchar_t* account, std::wstring& sidText)
{
    BYTE sid[512];
    DWORD sidSize = sizeof(sid);
    wchar_t domain[512];
    DWORD domainSize = ARRAYSIZE(domain);
    SID_NAME_USE use = SidTypeUnknown;
    wchar_t text[128];
    // A failed lookup, including one whose buffer is too small, returns false and leaves sidText
    // as it was, so the caller drops the account.
    if (!::LookupAccountNameW(nullptr, account, sid, &sidSize, domain, &domainSize, &use) ||
        !SidToString(sid, text, ARRAYSIZE(text))) {
        return false;
    }
    sidText = text;
    return true;
}

// The SIDs of the local accounts, every account page by page: one call with a small buffer would leave the
// later accounts out.
std::vector<std::wstring> LocalAccountSids()
{
    if (g_accountSids) {
        return g_accountSids();
    }
    std::vector<std::wstring> sids;
    // Carries the position from one NetUserEnum call to the next, so it lives outside the loop and
    // is not reset there.
    DWORD resume = 0;
    NET_API_STATUS status = 0;
    do {
        BYTE* buffer = nullptr;
        DWORD read = 0;
        DWORD total = 0;
        status = ::NetUserEnum(nullptr, 0, 0, &buffer, MAX_PREFERRED_LENGTH, &read, &total, &resume);
        if ((status == NERR_Success || status == ERROR_MORE_DATA) && buffer) {
            const auto* users = reinterpret_cast<const USER_INFO_0*>(buffer);
            for (DWORD i = 0; i < read; ++i) {
                std::wstring sid;
                if (users[i].usri0_name && SidStringOf(users[i].usri0_name, sid)) {
                    sids.push_back(sid);
                }
            }
        }
        // Each call allocates its own buffer, also when it reports ERROR_MORE_DATA, so it is freed
        // before the next page is fetched.
        if (buffer) {
            ::NetApiBufferFree(buffer);
        }
    } while (status == ERROR_MORE_DATA);
    return sids;
}

void EntryForLocalUsers(const std::wstring& menuKey, bool install, const std::wstring& pagePath)
{
    for (const std::wstring& sid : LocalAccountSids()) {
        // The account's own profile folder, not one guessed from its name: that may be another's.
        const std::wstring profile = ProfileFolderOf(sid);
        if (!profile.empty()) {
            EntryInHive(profile + L"\\ntuser.dat", sid, menuKey, install, pagePath);
        }
    }
}

} // namespace

std::string BuildBrowserScriptPage(const std::wstring& programPath)
{
    return kPageHead + ScriptLiteralText(programPath) + kPageTail;
}

bool WriteBrowserScriptPage(const std::wstring& pagePath, const std::wstring& programPath)
{
    const std::string page = BuildBrowserScriptPage(programPath);
    return ReplaceFileSafely(pagePath, L"~lt", [&page](const std::wstring& temp) {
        fw::UniqueHandle file(
            ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        // A short write counts as a failure too, so that a truncated page is not reported as
        // written. The handle closes when the lambda returns, before ReplaceFileSafely goes on
        // with the temporary file.
        DWORD written = 0;
        return file && ::WriteFile(file.get(), page.data(), DWORD(page.size()), &written, nullptr) &&
               written == page.size();
    });
}

std::wstring BrowserMenuText()
{
    CResourceDll library;
    (void)library.Load();
    std::wstring pattern;
    if (GetUILanguage() == GetLanguageIndex() || !LoadStringForSystemLanguage(pattern, kMenuTextString)) {
        pattern = fw::LoadResString(kMenuTextString);
    }
    if (pattern.empty()) {
        return std::wstring();
    }
    return FormatTitlePattern(pattern, fw::AfxGetApp() ? fw::AfxGetApp()->m_appName : L"Pellux Daytide");
}

void SetBrowserMenuEntry(bool install, const std::wstring& menuText, const std::wstring& pagePath)
{
    // The text becomes a single key name. A backslash would split it into nested keys: A\B would
    // create B below A, and removal would delete only B.
    if (menuText.empty() || menuText.find(L'\\') != std::wstring::npos) {
        fw::Trace(kTrace, L"no usable menu text");
        return;
    }
    const std::wstring menuKey = std::wstring(kBrowserMenuKey) + L"\\" + menuText;
    WriteOrRemoveEntry(HKEY_CURRENT_USER, menuKey, install, pagePath);

    // Loading another user's hive takes both the restore and the backup privilege.
    (void)EnableProcessPrivilege(SE_RESTORE_NAME, true);
    (void)EnableProcessPrivilege(SE_BACKUP_NAME, true);
    wchar_t profile[MAX_PATH] = {};
    if (SUCCEEDED(::SHGetFolderPathW(nullptr, CSIDL_PROFILE, nullptr, SHGFP_TYPE_CURRENT, profile))) {
        // The default profile is looked for beside the current user's: C:\Users\me is cut to
        // C:\Users, which gives C:\Users\Default User\ntuser.dat.
        std::wstring profiles = profile;
        const size_t cut = profiles.rfind(L'\\');
        if (cut != std::wstring::npos) {
            profiles.erase(cut);
            EntryInHive(profiles + L"\\Default User\\ntuser.dat", L"def", menuKey, install, pagePath);
            EntryForLocalUsers(menuKey, install, pagePath);
        }
    }
}

namespace testhooks {
void SetLocalAccountSids(std::function<std::vector<std::wstring>()> accounts)
{
    g_accountSids = std::move(accounts);
}
void SetLoadedHiveHook(std::function<void(const std::wstring& name)> hook)
{
    g_loadedHiveHook = std::move(hook);
}
} // namespace testhooks
