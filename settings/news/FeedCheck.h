#pragma once
// The check of a feed URL before it becomes a news site: the feed is fetched and turned into the board's
// cache document on the board's own feed path (decode, repair, style sheet, finish), so that a feed the check
// passes is one the board can show. Used by the add-site dialog and by the feed registration run.
#include <windows.h>

#include <string>

#include "framework/StopFlag.h"

enum FeedCheckResult : int {
    kFeedCheckOk = 0,           // a feed; the title is filled (maybe empty)
    kFeedCheckNotConnected = 1, // offline, or reading the response failed
    kFeedCheckFetchFailed = 2,  // the request failed although connected
    kFeedCheckNotFeed = 3,      // no feed: it does not parse, is too large, or gives no cache title
    kFeedCheckFailed = 4,       // anything else: no http/https URL, style sheet missing, file or parser error
    kFeedCheckStopped = 5,      // stopped through the flag
};

// Messages of the results and of the news pages; each string's %s is the program's name.
constexpr UINT kFeedRegisteredString = 194;
constexpr UINT kNotFeedSiteString = 195;
constexpr UINT kNotConnectedString = 196;
constexpr UINT kFeedNotFetchedString = 197;
constexpr UINT kRegistrationFailedString = 198;
constexpr UINT kAlreadyRegisteredString = 199;
constexpr UINT kFiftySitesString = 204;

// Blocks until done, on any thread with COM initialised. The check ends within the feed fetch's deadline
// and stall limit (modules/http/FetchGuard.h) even when `stop` is never raised; its temporary file is gone
// when it returns.
int CheckFeedUrl(const StopFlag* stop, const std::wstring& url, std::wstring& title);

// The result's message in a message box (the title is not shown).
void ShowFeedCheckResult(int code, const std::wstring& title);

// String `id` with the program's name for its %s, then `more` as it is, in a message box of `type`.
int ShowNewsMessage(UINT id, UINT type, const std::wstring& more = std::wstring());
