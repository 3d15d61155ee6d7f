#pragma once
// Every private window message of the main program, one id per meaning and no id twice, so that a message
// posted to the wrong window can never be taken for another window's own.
#include "base/DistinctIds.h"

#include <windows.h>

namespace appmsg {

// Sent by the power-saving dialog to itself after its initialisation (wParam 1); the control library's
// dialog class gives the id its meaning, so the value is the library's.
constexpr UINT kPowerSavingDialogSetup = WM_USER + 1;
// The feed worker to the RSS module's window: a request finished, or the worker ended. No parameters.
constexpr UINT kFeedRequestDone = WM_APP + 1;
// A podcast download thread to the podcast list's window: wParam the item, lParam the status.
constexpr UINT kPodcastDownloadDone = WM_APP + 2;
// The photo worker to the photo module's window: the pass ended (stopped or not). No parameters.
constexpr UINT kPhotoPassDone = WM_APP + 3;
// The status listener's connecting worker to the main window: the status server is there (or failed to
// start). No parameters.
constexpr UINT kStatusServerReady = WM_APP + 4;
// The main window to itself: marks the end of the flash-key notices that waited in its queue. No parameters.
constexpr UINT kFlashKeyNote = WM_APP + 5;

// The main window to itself: marks the end of the settings-change notices, and of the added-feed notices,
// that waited in its queue. No parameters.
constexpr UINT kSettingsChangeNote = WM_APP + 6;
constexpr UINT kFeedAddedNote = WM_APP + 7;

namespace detail {
constexpr UINT kAll[] = {kPowerSavingDialogSetup, kFeedRequestDone, kPodcastDownloadDone, kPhotoPassDone,
                         kStatusServerReady,      kFlashKeyNote,    kSettingsChangeNote,  kFeedAddedNote};
static_assert(AllDistinct(kAll), "two private messages share an id");
} // namespace detail

} // namespace appmsg
