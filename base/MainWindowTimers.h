#pragma once
// Every timer id set on the board's main window, by the window itself or by a module through the host
// interface, one id per meaning and no id twice: WM_TIMER carries nothing but the id.
#include "base/DistinctIds.h"

#include <windows.h>

namespace apptimer {

constexpr UINT_PTR kIdle = 1;          // the cursor and idle watch
constexpr UINT_PTR kHoliday = 2;       // the hourly holiday check
constexpr UINT_PTR kBusy = 3;          // the busy-state poll
constexpr UINT_PTR kSpectrum = 100;    // the music module's spectrum
constexpr UINT_PTR kModule = 101;      // the movie's module timers
constexpr UINT_PTR kMusicStatus = 102; // the music status after a start
constexpr UINT_PTR kFastForward = 112; // the remote's held fast-forward key
constexpr UINT_PTR kRewind = 116;      // the remote's held rewind key
constexpr UINT_PTR kResume = 118;      // the resume after standby

namespace detail {
constexpr UINT_PTR kAll[] = {kIdle, kHoliday, kBusy, kSpectrum, kModule, kMusicStatus, kFastForward, kRewind, kResume};
static_assert(AllDistinct(kAll), "two timers of the main window share an id");
} // namespace detail

} // namespace apptimer
