#pragma once
// The window message by which the suite's programs, and the main program's workers, signal each other.
#include <windows.h>

// The registered number of "OrvelCommonMessage0504190"; the same in every program of a session.
extern const UINT g_commonMessage;

enum CommonCode : WPARAM {
    WP_SETTINGS_CHANGED = 0xABE00001,
    WP_WAKEUP_REARM = 0xABE00002,
    WP_CLOSE = 0xABE00003,
    WP_WAKEUP_CLOSE = 0xABE00004,
    WP_SETTINGS_TO_FRONT = 0xABE00005,
    WP_STANDBY_FAILED = 0xABE00006,
    WP_WITHMUSIC = 0xABE00007,
    WP_TOGGLE = 0xABE00008,
    WP_SCREENSAVER_LOCKED = 0xABE00009,
    WP_OFFLINE = 0xABE0000A,
    WP_ACTIVATE = 0xABE0000B,
    WP_RESTORE = 0xABE0000C,
    WP_MUSIC_CONTROL = 0xABE0000D,
    WP_APPLIST_FRONT = 0xABE0000E,
    WP_FEED_ADDED = 0xABE0000F,
    WP_HOLIDAY_DOWNLOADED = 0xABE00010,
    WP_FORECAST_UPDATED = 0xABE00011,
    WP_MUSIC_CONVERTER = 0xABE00013,
    WP_MUSIC_DEVICE = 0xABE00014,
    WP_POWER_STATE = 0xABE00015,
    WP_MUSIC_NOTIFY = 0xABE00016,
    WP_MUSIC_READY = 0xABE00017,
    WP_MUSIC_VOLUME = 0xABE00018,
    WP_PODCAST_STATUS = 0xABE00019,
    WP_DELETE_FILE_CONFIRM = 0xABE00020,
    WP_DISPLAY_CHANGED = 0xABE00021,
    WP_MUSIC_REFRESH = 0xABE00022,
    WP_FLASH_KEY = 0xABE00023,
};

// Between processes a code is always posted to every top-level window, lParam 0.
inline BOOL BroadcastCommonMessage(WPARAM code)
{
    return ::PostMessageW(HWND_BROADCAST, g_commonMessage, code, 0);
}
