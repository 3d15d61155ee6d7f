#pragma once
// A fake of the media player control for tests, registered (by the test, in its own prefix) under the
// control's CLSID. It answers what the WMA plug-in asks of the control: in-place hosting by Wine's atl,
// IWMPPlayer with its controls, settings and current media, and the two event connection points.
//
// Script (environment variable WMP_FAKE_SCRIPT, read when a control is created): entries separated by ";"
//   state=<n>              the play state get_playState answers (default 0)
//   position=<s>           get_currentPosition in seconds (default 0)
//   duration=<s>           the current media's get_duration in seconds (default 0)
//   rate=<r>               get_rate (default 1)
//   points=both|events|ocx|none  the connection points offered (default both)
//   refuse=<m>,<m>...      methods (by their log names below) that answer E_FAIL and do nothing else
//   noitem                 currentItem answers S_OK with no media
//   on=<m>:<dispid>:<vt>:<value>  after method <m> has done its work, fire event <dispid> with one argument
//                          of type <vt> (I2, I4, UI4, UI1, R8, BSTR) holding <value>; a 5101 also sets the
//                          play state. Entries fire in their order.
//
// Log (environment variable WMP_FAKE_LOG): one line per call, tab-separated: "create", "put_URL\t<url>",
// "play", "stop", "pause", "fastForward", "fastReverse", "put_currentPosition\t<s>", "put_rate\t<r>",
// "get_rate", "get_currentPosition", "get_playState", "currentItem", "get_duration", "get_settings",
// "close", "ole-close", "site-cleared" (both with "\twhile-firing" when the host lets the control go from
// inside one of its events), "advise\t<events|ocx>\t<cookie>", "unadvise\t<cookie>", "fire\t<dispid>\t<hr>",
// "destroy" (numbers as %g; hr as 0x%08X, the sink's answer).
#include <windows.h>
#include <oaidl.h>

namespace wmpfake {

inline constexpr wchar_t kScriptVariable[] = L"WMP_FAKE_SCRIPT";
inline constexpr wchar_t kLogVariable[] = L"WMP_FAKE_LOG";
inline constexpr wchar_t kFileName[] = L"WmpFake.dll";

// Exports for tests in the same process.
// The sink advised last on a live control (with a reference), or null.
using GetSinkFn = HRESULT(WINAPI*)(IUnknown** sink);
inline constexpr char kGetSinkExport[] = "WmpFakeGetSink";
// Fires a one-argument event on every live control, as the script's on= entries do.
using FireFn = HRESULT(WINAPI*)(DISPID id, VARIANT* argument);
inline constexpr char kFireExport[] = "WmpFakeFire";

} // namespace wmpfake
