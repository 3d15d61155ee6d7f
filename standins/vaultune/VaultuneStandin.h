#pragma once
// The stand-in of the Vaultune protected-audio system (VltStandin.dll): its content manager and the two
// handler classes, registered in-process ("Both"); a copy of the DLL under another name beside a caller
// serves the same handler classes through DllGetClassObject.
//
// Files: the handlers serve the files of VltStandinFile.h. CheckForTags and CheckForPlay answer S_OK with
// the file's own status word, 0xD003 (tags) or 0x9003 (play) for a missing file and 0xA005 for a file that
// is not protected. Attributes are read at Open and written back at Close when a read-write session
// changed them; a read-write Open of a file with the read-only file attribute fails with 0x80040A09, a set
// in a read-only session too. A VltHandlerClass file without attribute 4376 (read-only) answers it as 0.
// The information block holds the file's two script values.
//
// Players play the file's wave data through the stand-in framework's playback path (a DirectShow graph to
// the machine's audio renderer, standins/kavcs/AudioGraph.h). States: 3 stopped, 2 playing, 4 paused.
// Events posted to the event window (wParam): 1 when playing starts from a stop, 8 at the end of the file
// (the player is then stopped at 0); no scanning. IVltPlayerGraph works on that graph; DisconnectPin frees
// both ends of the named pin's connection. Every player answers IVltPlayerEx.
//
// The VlaHandlerClass handler answers IVltHandlerInfo with the version text VLT_STANDIN_VERSION (default
// "4.1.0"; "none": no IVltHandlerInfo).
//
// Test interface (environment variables of the process):
//   VLT_STANDIN_LOG     a file that receives one UTF-8 line per call of interest, tab-separated:
//                       "start\t<mode>", "announce\t<clsid>", "get-handler\t<clsid>\t<hr>",
//                       "create\t<clsid>\t<module file name>", "check-tags\t<path>\t<status>",
//                       "check-play\t<path>\t<status>", "open\t<path>\t<mode>\t<hr>", "set\t<id>\t<count>\t<hr>",
//                       "close\t<written 0|1>", "player-open\t<mode>\t<path>\t<hr>", "player-value\t<hex of 20
//                       bytes>\t<size>\t<value>\t<last>", "player-set-value\t<value>", "description\t<text>",
//                       "source-open\t<path>\t<second text>", "play", "stop", "pause", "resume", "seek\t<ms>",
//                       "event\t<code>", "disconnect\t<hr>", "player-close" (status and hr as 0x%08X).
//   VLT_STANDIN_REFUSE  comma-separated operations that fail with E_FAIL: "start" (the content manager's
//                       start), "player" (CreatePlayer), "graph" (players offer no IVltPlayerGraph).
//   VLT_STANDIN_SOURCE  "1": players also answer IVltPlayerSource.
#include <windows.h>

namespace vaultune_standin {

inline constexpr wchar_t kLogVariable[] = L"VLT_STANDIN_LOG";
inline constexpr wchar_t kRefuseVariable[] = L"VLT_STANDIN_REFUSE";
inline constexpr wchar_t kVersionVariable[] = L"VLT_STANDIN_VERSION";
inline constexpr wchar_t kSourceVariable[] = L"VLT_STANDIN_SOURCE";
inline constexpr wchar_t kDefaultVersion[] = L"4.1.0";

// Handler status words and results the stand-in gives.
constexpr ULONG kStatusNotProtected = 0xA005;
constexpr ULONG kStatusTagsMissing = 0xD003;
constexpr ULONG kStatusPlayMissing = 0x9003;
constexpr HRESULT kHandlerReadOnly = static_cast<HRESULT>(0x80040A09);
constexpr HRESULT kHandlerNoFile = static_cast<HRESULT>(0x80040412);
constexpr HRESULT kHandlerNotProtected = static_cast<HRESULT>(0x80040A05);
constexpr HRESULT kHandlerUnknownProperty = static_cast<HRESULT>(0x80040A04);

// Handler player states and events.
constexpr SHORT kStatePlaying = 2;
constexpr SHORT kStateStopped = 3;
constexpr SHORT kStatePaused = 4;
constexpr WPARAM kEventStarted = 1;
constexpr WPARAM kEventEnded = 8;

} // namespace vaultune_standin
