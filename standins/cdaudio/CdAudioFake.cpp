// A cdaudio MCI driver over the virtual disc (virtualdisc/VirtualDisc.h), for tests: Wine's own cdaudio
// driver opens no device without a real drive. A test's prefix names this DLL as the "CDAudio" driver under
// HKLM "Software\Microsoft\Windows NT\CurrentVersion\MCI" (value "cdaudio"); MCI then routes the player's commands
// here. The disc plays on the clock: the position runs in real time from the play command's start to its end, where the
// notification MCI_NOTIFY_SUCCESSFUL goes to the play's window. Time format milliseconds only; tracks start at 0 ms and
// follow one another. Call log: the file named by CDAUDIO_FAKE_LOG receives "open <element>", "play <from> <to>",
// "stop", "pause", "seek <to>", "door-open", "close", "notify <code>".
#include "standins/common/StandinLog.h"
#include "standins/virtualdisc/VirtualDisc.h"

#include <mmsystem.h>
// After mmsystem.h, whose types it uses.
#include <mmddk.h>

#include <cwchar>
#include <mutex>
#include <string>

// winmm exports it for drivers; the toolchain's headers do not declare it.
extern "C" BOOL WINAPI mciDriverNotify(HWND callback, MCIDEVICEID device, UINT status);

namespace {

void Log(const std::wstring& line)
{
    standin::AppendLogLine(L"CDAUDIO_FAKE_LOG", line);
}

// One open instance of the driver, created at DRV_OPEN and freed at DRV_CLOSE. The thread that
// brings the MCI commands and the Clock thread both use it, so the play state is read and changed
// under `lock`.
struct Device {
    MCIDEVICEID id = 0;
    std::mutex lock;
    vdisc::Disc disc;
    bool loaded = false;
    bool playing = false;
    LONG from = 0;
    LONG to = 0;
    DWORD startTick = 0;
    // Where the disc rests; it counts only while `playing` is false. During a play the position is
    // worked out from `from` and `startTick`, and this field keeps an old value.
    LONG position = 0;
    HWND notifyWindow = nullptr;
    HANDLE stopEvent = nullptr;
    HANDLE thread = nullptr;

    // The caller holds `lock`. A play from 60000 that began 1500 ms ago gives 61500, and the
    // result stops at `to` even if Clock has not yet ended the play. The unsigned tick difference
    // stays right when GetTickCount wraps.
    LONG Position()
    {
        if (!playing) {
            return position;
        }
        LONG now = from + static_cast<LONG>(::GetTickCount() - startTick);
        return now < to ? now : to;
    }
    // Gives the track number counted from 1. With tracks starting at 0, 180000 and 400000, 179999
    // is track 1 and 180000 is already track 2. The last track has no upper bound, so the loop
    // leaves it out; a disc without tracks gives 0.
    LONG TrackAt(LONG ms) const
    {
        const size_t n = disc.Tracks().size();
        for (size_t i = 0; i + 1 < n; ++i) {
            if (ms < disc.StartMs(i + 1)) {
                return static_cast<LONG>(i + 1);
            }
        }
        return static_cast<LONG>(n);
    }
};

// Ends plays at their end and sends their notifications.
DWORD WINAPI Clock(void* param)
{
    auto* device = static_cast<Device*>(param);
    // The wait is both the polling interval and the way out: a timeout means another look at the
    // play, the set event ends the thread. The end of a play is therefore noticed some 20 ms late
    // at most, apart from scheduling.
    while (::WaitForSingleObject(device->stopEvent, 20) == WAIT_TIMEOUT) {
        HWND window = nullptr;
        {
            std::lock_guard<std::mutex> guard(device->lock);
            if (device->playing && device->Position() >= device->to) {
                device->position = device->to;
                device->playing = false;
                // The window is taken out of the device under the lock, so this play is reported
                // once and a following command finds nobody left to notify. The notification
                // itself goes out after the lock is released.
                window = device->notifyWindow;
                device->notifyWindow = nullptr;
            }
        }
        if (window) {
            Log(L"notify 1");
            ::mciDriverNotify(window, device->id, MCI_NOTIFY_SUCCESSFUL);
        }
    }
    return 0;
}

// A play that a new command replaces tells its window so.
void Supersede(Device* device, UINT code)
{
    // The caller holds `lock`. Clearing the field before the call keeps one play from being
    // answered twice.
    HWND window = device->notifyWindow;
    device->notifyWindow = nullptr;
    if (window) {
        ::mciDriverNotify(window, device->id, code);
    }
}

DWORD Status(Device* device, DWORD flags, MCI_STATUS_PARMS* parms)
{
    if (!parms || !(flags & MCI_STATUS_ITEM)) {
        return MCIERR_MISSING_PARAMETER;
    }
    std::lock_guard<std::mutex> guard(device->lock);
    const vdisc::Disc& disc = device->disc;
    const size_t count = disc.Tracks().size();
    const bool track = (flags & MCI_TRACK) != 0;
    // Checked for every item before the switch, because the cases below turn the number from 1
    // into an index from 0.
    if (track && (parms->dwTrack < 1 || parms->dwTrack > count)) {
        return MCIERR_OUTOFRANGE;
    }
    switch (parms->dwItem) {
    case MCI_STATUS_NUMBER_OF_TRACKS:
        parms->dwReturn = count;
        return 0;
    case MCI_STATUS_LENGTH:
        // The start of the index one past the last track is the end of the disc, hence its whole
        // length.
        parms->dwReturn = track ? disc.LengthMs(parms->dwTrack - 1) : disc.StartMs(count);
        return 0;
    case MCI_STATUS_POSITION:
        if (track) {
            parms->dwReturn = disc.StartMs(parms->dwTrack - 1);
        } else if (flags & MCI_STATUS_START) {
            parms->dwReturn = 0;
        } else {
            parms->dwReturn = device->Position();
        }
        return 0;
    case MCI_STATUS_CURRENT_TRACK:
        parms->dwReturn = device->TrackAt(device->Position());
        return 0;
    case MCI_STATUS_MODE:
        // A paused disc reports stop as well, since pause and stop both end in Halt and leave the
        // same state.
        parms->dwReturn = device->playing ? MCI_MODE_PLAY : MCI_MODE_STOP;
        return 0;
    case MCI_STATUS_MEDIA_PRESENT:
    case MCI_STATUS_READY:
        parms->dwReturn = TRUE;
        return 0;
    case MCI_STATUS_TIME_FORMAT:
        parms->dwReturn = MCI_FORMAT_MILLISECONDS;
        return 0;
    default:
        return MCIERR_UNSUPPORTED_FUNCTION;
    }
}

DWORD Play(Device* device, DWORD flags, MCI_PLAY_PARMS* parms)
{
    std::lock_guard<std::mutex> guard(device->lock);
    const LONG end = device->disc.StartMs(device->disc.Tracks().size());
    // Without MCI_FROM the play goes on from the current position, which is how a paused disc
    // resumes. It must be read before the fields below change, as Position() works from them.
    LONG from = (flags & MCI_FROM) && parms ? static_cast<LONG>(parms->dwFrom) : device->Position();
    LONG to = (flags & MCI_TO) && parms ? static_cast<LONG>(parms->dwTo) : end;
    // Refused before anything is touched, so a bad range leaves a running play and its waiting
    // window as they were. `from` equal to `to` is allowed; Clock then ends that play at its next
    // look.
    if (from < 0 || from > end || to > end || to < from) {
        return MCIERR_OUTOFRANGE;
    }
    // Must come before `notifyWindow` is overwritten, or the window of the earlier play would
    // never hear of its end.
    Supersede(device, MCI_NOTIFY_SUPERSEDED);
    device->from = from;
    device->to = to;
    device->startTick = ::GetTickCount();
    device->playing = true;
    device->notifyWindow = (flags & MCI_NOTIFY) && parms ? reinterpret_cast<HWND>(parms->dwCallback) : nullptr;
    Log(L"play " + std::to_wstring(from) + L" " + std::to_wstring(to));
    return 0;
}

DWORD Halt(Device* device, const wchar_t* what)
{
    std::lock_guard<std::mutex> guard(device->lock);
    // Freeze the position while `playing` is still true; afterwards Position() would only return
    // the old resting value.
    device->position = device->Position();
    device->playing = false;
    Supersede(device, MCI_NOTIFY_ABORTED);
    Log(what);
    return 0;
}

LRESULT Command(Device* device, UINT msg, DWORD flags, DWORD_PTR parms)
{
    switch (msg) {
    case MCI_OPEN_DRIVER: {
        auto* open = reinterpret_cast<MCI_OPEN_PARMSW*>(parms);
        std::wstring element =
            open && (flags & MCI_OPEN_ELEMENT) && open->lpstrElementName ? open->lpstrElementName : L"";
        Log(L"open " + element);
        if (element.size() < 2 || element[1] != L':') {
            return MCIERR_INVALID_FILE;
        }
        // Only the drive part counts: "D:" and "D:\Track01.cda" both load from "D:\".
        std::wstring root = element.substr(0, 2) + L"\\";
        std::lock_guard<std::mutex> guard(device->lock);
        device->loaded = device->disc.Load(root);
        return device->loaded ? 0 : MCIERR_DEVICE_NOT_READY;
    }
    case MCI_CLOSE_DRIVER:
        Halt(device, L"close");
        return 0;
    case MCI_SET:
        if (flags & MCI_SET_DOOR_OPEN) {
            Log(L"door-open");
        }
        // The format is only compared, not stored, as every position here is in milliseconds
        // anyway.
        if ((flags & MCI_SET_TIME_FORMAT) && parms &&
            reinterpret_cast<MCI_SET_PARMS*>(parms)->dwTimeFormat != MCI_FORMAT_MILLISECONDS) {
            return MCIERR_BAD_TIME_FORMAT;
        }
        return 0;
    case MCI_STATUS:
        return Status(device, flags, reinterpret_cast<MCI_STATUS_PARMS*>(parms));
    case MCI_PLAY:
        return Play(device, flags, reinterpret_cast<MCI_PLAY_PARMS*>(parms));
    case MCI_STOP:
        return Halt(device, L"stop");
    case MCI_PAUSE:
        return Halt(device, L"pause");
    case MCI_SEEK: {
        auto* seek = reinterpret_cast<MCI_SEEK_PARMS*>(parms);
        std::lock_guard<std::mutex> guard(device->lock);
        device->playing = false;
        // The disc rests at the target, and a play without MCI_FROM starts there.
        device->position = seek && (flags & MCI_TO) ? static_cast<LONG>(seek->dwTo) : 0;
        Log(L"seek " + std::to_wstring(device->position));
        return 0;
    }
    default:
        return MCIERR_UNRECOGNIZED_COMMAND;
    }
}

} // namespace

// `id` is what DRV_OPEN returned: a Device pointer, or 1 for an open without MCI parameters, which
// has no device behind it.
extern "C" LRESULT CALLBACK DriverProc(DWORD_PTR id, HDRVR drv, UINT msg, LPARAM param1, LPARAM param2)
{
    switch (msg) {
    case DRV_LOAD:
    case DRV_FREE:
    case DRV_ENABLE:
    case DRV_DISABLE:
    case DRV_QUERYCONFIGURE:
    case DRV_INSTALL:
    case DRV_REMOVE:
        return 1;
    case DRV_OPEN: {
        auto* open = reinterpret_cast<MCI_OPEN_DRIVER_PARMS*>(param2);
        if (!open) {
            // Zero would tell the caller that the open failed.
            return 1;
        }
        auto* device = new Device();
        device->id = open->wDeviceID;
        device->stopEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // Started last, because Clock uses the event at once and the device id with its first
        // notification.
        device->thread = ::CreateThread(nullptr, 0, Clock, device, 0, nullptr);
        open->wType = MCI_DEVTYPE_CD_AUDIO;
        open->wCustomCommandTable = MCI_NO_COMMAND_TABLE;
        return reinterpret_cast<LRESULT>(device);
    }
    case DRV_CLOSE: {
        auto* device = reinterpret_cast<Device*>(id);
        // Signal, wait, then free: Clock works on the device and its event until it leaves its
        // loop.
        if (device && id != 1) {
            ::SetEvent(device->stopEvent);
            ::WaitForSingleObject(device->thread, 5000);
            ::CloseHandle(device->thread);
            ::CloseHandle(device->stopEvent);
            delete device;
        }
        return 1;
    }
    default:
        break;
    }
    // For MCI messages `param1` carries the flags and `param2` the address of the parameter block.
    // Ids 0 and 1 fall through to the default handler, as they are no pointers.
    if (msg >= DRV_MCI_FIRST && msg <= DRV_MCI_LAST && id > 1) {
        return Command(reinterpret_cast<Device*>(id), msg, static_cast<DWORD>(param1), static_cast<DWORD_PTR>(param2));
    }
    return ::DefDriverProc(id, drv, msg, param1, param2);
}
