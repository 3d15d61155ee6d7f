#pragma once
// The outside application-list library, which the board tells when its window opens, comes to the front and
// goes away, and which passes the remote control's keys on to the window it holds. The board loads it by the
// path in HKLM "Software\Norvane Corporation\Ombrix" value RegDLLPath and binds its entries by name.
#include <windows.h>

namespace applist {

// Every entry: the window and the list kind; the library's answer (0 for an entry that is missing).
using EntryFn = int(WINAPI*)(HWND window, DWORD kind);
// The list kind the board passes to every entry.
constexpr DWORD kListKind = 48;

constexpr char kRegisterEntry[] = "RegisterAppList";
constexpr char kUnregisterEntry[] = "UnregisterAppList";
constexpr char kInFrontEntry[] = "InFrontAppList";

// The registered message that carries a remote-control key to the window: wParam the event, lParam the code.
constexpr wchar_t kRemoteMessage[] = L"RCMD{901763EE-F9D6-44c1-B4BE-04979E7DCD21}";

} // namespace applist
