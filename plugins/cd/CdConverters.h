#pragma once
// The converters that the CD class hands out, created at one reference and asked for iid.
#include <windows.h>

namespace cdplugin {

HRESULT CreateDirectShowPlayer(REFIID iid, void** out);
HRESULT CreateMciPlayer(REFIID iid, void** out);
HRESULT CreateRipper(REFIID iid, void** out);

} // namespace cdplugin
