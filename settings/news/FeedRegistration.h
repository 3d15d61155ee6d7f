#pragma once
// The feed registration run that the browser's menu entry starts ("-addrss <url>"): one registration at a
// time, the feed checked, added to channels.opml, queued in arf.dat for an open settings dialog, and the
// board and the dialog told with WP_FEED_ADDED.
#include <windows.h>

#include <string>

// One registration at a time; the add-site dialog takes it for its look-up in the stored list.
extern const wchar_t* const kAddFeedMutexName;
// How long a registration waits for the one before it: longer than a whole feed check (its deadline), so
// that two or three started together still run one after the other, and bounded, so that none waits for
// ever on a copy that hangs.
constexpr DWORD kAddFeedLockWait = 600000;

// The run's work; the result's message (or the duplicate, the 50 sites, the library) is shown at its end.
// Returns the result code of the feed check (FeedCheck.h), or -1 when nothing was checked.
int AddFeedFromBrowser(const std::wstring& url);
