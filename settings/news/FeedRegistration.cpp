/*
 * Takes one feed address through a registration: its turn, the message library, the address, the
 * duplicate and limit tests, the trial fetch, the stored list, and the notice to other windows.
 * The turn is given up before each message box, so a box left open does not hold up the next
 * registration. Once loaded, the library is freed after the box has closed.
 */
#include "FeedRegistration.h"

#include "FeedCheck.h"
#include "RSSChannelInfo.h"
#include "settings/SettingLanguage.h"
#include "base/CommonMessage.h"
#include "base/NamedMutexGuard.h"
#include "base/ResourceDll.h"
#include "base/UILanguage.h"
#include "framework/Trace.h"
#include "framework/WinApp.h"
#include "base/changes/ChangeFiles.h"

#include <memory>

const wchar_t* const kAddFeedMutexName = L"Local\\OrvelSettingApp_AddRSS_MO";

int AddFeedFromBrowser(const std::wstring& given)
{
    // Kept behind a pointer so that reset can end the turn before the function does.
    auto lock = std::make_unique<CNamedMutexGuard>(kAddFeedMutexName, kAddFeedLockWait);
    CResourceDll library;
    if (!library.Load()) {
        lock.reset();
        fw::AfxMessageBox(SettingLanguageFailureText(GetUILanguage()).c_str(), MB_OK | MB_ICONSTOP);
        return -1;
    }
    // Stored as a browser sends it, so that every later load takes it; an address that is still none is refused
    // before anything is fetched or written.
    const std::wstring url = EncodeFeedAddress(given);
    if (!IsFeedAddress(url)) {
        lock.reset();
        fw::Trace(L"feeds", L"the registration refuses " + given + L": no feed address");
        ShowFeedCheckResult(kFeedCheckFailed, std::wstring());
        library.Free();
        return kFeedCheckFailed;
    }
    if (!lock->Held()) {
        lock.reset();
        fw::Trace(L"feeds", L"the registration of " + url + L" did not get its turn");
        ShowFeedCheckResult(kFeedCheckFailed, std::wstring());
        library.Free();
        return -1;
    }
    const std::wstring folder = GetChannelCacheFolder(false);
    // Stays 0 when the list is missing or cannot be read, and the limit test below then passes.
    int count = 0;
    if (FindChannelByUrl(folder, url, count)) {
        lock.reset();
        ShowNewsMessage(kAlreadyRegisteredString, MB_OK | MB_ICONEXCLAMATION);
        library.Free();
        return -1;
    }
    if (count >= kMaxChannels) {
        lock.reset();
        ShowNewsMessage(kFiftySitesString, MB_OK | MB_ICONEXCLAMATION);
        library.Free();
        return -1;
    }
    std::wstring title;
    int result = CheckFeedUrl(nullptr, url, title);
    if (result == kFeedCheckOk) {
        CRSSChannelInfo channel;
        channel.text = title;
        channel.title = title;
        channel.xmlUrl = url;
        // Below 0 is a failure; 0, a feed that was stored meanwhile, still counts as registered
        // and is queued like a new one.
        if (folder.empty() || AddChannel(folder, channel) < 0) {
            result = kFeedCheckFailed;
        } else {
            // Queued before the broadcast, because the settings page takes the queue when the
            // notice arrives.
            AppendAddedFeed(ToU16(url), ToU16(title));
            BroadcastCommonMessage(WP_FEED_ADDED);
        }
    }
    lock.reset();
    ShowFeedCheckResult(result, title);
    library.Free();
    return result;
}
