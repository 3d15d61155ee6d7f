#pragma once
// The music page's folders: the client of the outside folder watcher, which keeps the folders whose music the
// media library collects for every program of the platform, and the rules of which folders may be chosen.
#include "contracts/kavfw/FolderWatcher.h"
#include "framework/Handles.h"

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

// Thrown by the client; never shown, every caller catches it and goes on.
class FolderException : public std::runtime_error {
public:
    explicit FolderException(const char* what) : std::runtime_error(what) {}
};

class CFolderWatcherClient {
public:
    // Sets the name, creates the watcher (failed flag and an exception when it cannot be), reads its folders.
    void Init(const std::wstring& clientName);
    void GetFolders(std::vector<std::wstring>& folders) const { folders = m_current; }
    // Removes every listed folder inside `folder`, then appends it.
    void AddFolder(const std::wstring& folder);
    // The first exact match.
    void RemoveFolder(const std::wstring& folder);
    bool IsFolderListed(const std::wstring& folder) const;
    bool IsInsideListedFolder(const std::wstring& folder) const;
    bool ContainsListedFolder(const std::wstring& folder) const;
    // Unregisters what was removed, registers and refreshes what was added since Init.
    void ApplyChanges();
    bool Failed() const { return m_failed; }

    // The status questions while the watcher answers "pending": a bound, so that a watcher that never gets
    // ready cannot hang the page (the question is asked at once, then every 100 ms, for at most 30 s).
    int pendingTries = 300;
    DWORD pendingDelayMs = 100;

private:
    void LoadRegistered();

    std::wstring m_client;
    fw::ComPtr<IFolderWatcher> m_watcher;
    std::vector<std::wstring> m_current;
    std::vector<std::wstring> m_registered;
    bool m_failed = false;
};

// `path` is `base` or lies inside it, by the base library's one containment rule (a trailing backslash aside,
// ignoring case, inside only at a backslash).
bool IsSameOrInsideFolder(const std::wstring& base, const std::wstring& path);
// Every REG_SZ value of the HKLM key is a folder; the path equals or lies inside one of them.
bool IsInRegistryFolderList(const std::wstring& key, const std::wstring& path);
// The media server's upload folder or a folder hidden from the watcher.
bool IsMediaServerFolder(const std::wstring& path);
// The path shares its top folder with the platform's recording, temporary or thumbnail folder.
bool IsOtherProgramFolder(const std::wstring& path);
// The path's drive is attached by IEEE 1394 or USB.
bool IsRemovableBusDrive(const std::wstring& path);

// What the folder rules ask of the machine; the defaults are the system's answers.
struct CFolderRuleServices {
    std::function<UINT(const std::wstring& root)> driveType;
    std::function<bool(const std::wstring& path)> removableBus;
    std::function<std::wstring(int csidl)> folder;
};
CFolderRuleServices SystemFolderRuleServices();
bool IsMusicFolderSelectable(const std::wstring& path,
                             const CFolderRuleServices& services = SystemFolderRuleServices());
