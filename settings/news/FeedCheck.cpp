/*
 * Turns one trial fetch of a feed address into a result code, and result codes into message boxes.
 * CheckFeedUrl refuses a bad address before a request exists, then folds the request's step values
 * into the few codes that callers act on. It shows nothing itself and so can run on a worker,
 * while the two Show functions open a box and return when the user has closed it.
 */
#include "FeedCheck.h"

#include "RSSChannelInfo.h"
#include "settings/SettingLanguage.h"
#include "framework/Trace.h"
#include "framework/WinApp.h"
#include "modules/feeds/GetRSSRequest.h"

int CheckFeedUrl(const StopFlag* stop, const std::wstring& url, std::wstring& title)
{
    title.clear();
    if (!IsFeedAddress(url)) {
        fw::Trace(L"feeds", L"the feed check refuses " + url + L": no http or https address of URL characters");
        return kFeedCheckFailed;
    }
    CGetRSSRequest request(url, std::wstring(), false);
    const FeedStep step = request.Check(stop, title);
    CapFeedTitle(title);
    // Read after the fetch has ended, to tell a user's stop from a silent server: a failed read
    // gives kFeedCheckStopped with the flag raised and kFeedCheckFetchFailed without it.
    const bool stopped = StopRaised(stop);
    switch (step) {
    case FeedStep::kOk:
        return kFeedCheckOk;
    case FeedStep::kOffline:
        return kFeedCheckNotConnected;
    case FeedStep::kOpenFailed:
        return kFeedCheckFetchFailed;
    case FeedStep::kStopped:
        // Without the caller's flag the stall guard ended the wait: the server did not answer.
        return stopped ? kFeedCheckStopped : kFeedCheckFetchFailed;
    case FeedStep::kReadFailed:
        // Connected, and the site's answer stalled, came too slowly or was cut: it did not answer.
        return stopped ? kFeedCheckStopped : kFeedCheckFetchFailed;
    case FeedStep::kTooLarge:
    case FeedStep::kNotXml:
    case FeedStep::kNoCacheDocument:
        return kFeedCheckNotFeed;
    default:
        return kFeedCheckFailed;
    }
}

int ShowNewsMessage(UINT id, UINT type, const std::wstring& more)
{
    fw::CWinApp* app = fw::AfxGetApp();
    // `more` is joined on after the pattern is filled, so a %s inside it stays as text. Without an
    // application object the name is empty.
    const std::wstring text = FormatTitlePattern(fw::LoadResString(id), app ? app->m_appName : std::wstring()) + more;
    return fw::AfxMessageBox(text.c_str(), type);
}

void ShowFeedCheckResult(int code, const std::wstring& /*title*/)
{
    switch (code) {
    case kFeedCheckOk:
        ShowNewsMessage(kFeedRegisteredString, MB_OK | MB_ICONINFORMATION);
        break;
    case kFeedCheckNotConnected:
        ShowNewsMessage(kNotConnectedString, MB_OK | MB_ICONEXCLAMATION);
        break;
    case kFeedCheckFetchFailed:
        ShowNewsMessage(kFeedNotFetchedString, MB_OK | MB_ICONEXCLAMATION);
        break;
    case kFeedCheckNotFeed:
        ShowNewsMessage(kNotFeedSiteString, MB_OK | MB_ICONEXCLAMATION);
        break;
    default:
        ShowNewsMessage(kRegistrationFailedString, MB_OK | MB_ICONEXCLAMATION);
        break;
    }
}
