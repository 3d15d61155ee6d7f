#pragma once
// The stand-in media framework KavCs.dll: what its users and tests may rely on beyond the plug-in contract
// (contracts/kavcs/KavCs.h).
//
// Classes served (registered "Both"): KavCsManager (IKavCsManager), KavCsMedia (IKavCsMedia) and
// KavCsDeviceMedia (IKavCsMedia and IKavCsMediaList).
//
// Plug-ins: OpenManager loads every "*.KAVCS" file in KavCs.dll's own folder (by full path, in file-name
// order), asks its KavCsGetClassInfo for the class, creates that class through the file's DllGetClassObject
// and opens it. A file without the export, or whose class does not create or open, is skipped.
//
// Routing of a source descriptor to a class (slots 8, 9 and 12):
//   1. 11121, a braced CLSID string: that class (a plug-in's or the built-in file class below);
//   2. else 11122, a device name "<braced CLSID> <drive letter>": the class of that CLSID;
//   3. else by 11112: kind 2 (file) goes to the built-in file class when the path's extension is one the
//      stand-in plays (kPlayedExtensions), else to the first file plug-in whose GetObject or GetConverter
//      succeeds, else to the built-in class; any other kind goes to the first plug-in of that kind.
//   No class: KAVCS_E_UNSUPPORTED. Every object and converter returned has received the manager
//   (SetObjectCsManager, SetConverterCsManager).
// Slot 12 asked for IID_IKavCsMediaList answers one device list with the devices of every plug-in class
// that offers IKavCsDeviceClass and whose kind matches the descriptor's 11112 (every such class when the
// descriptor has none); asked for anything else it answers as slot 8.
//
// Devices: OpenManager starts a thread with a hidden top-level window of class kDeviceWindowClass; every
// WM_DEVICECHANGE it receives goes to each device class's OnDeviceChange. The callback registered through
// slot 13 is handed to each device class (SetDeviceCallback), also to classes loaded later.
//
// The built-in file class (kClsidFileClass, kind 2):
//   - its object (IKavCsObject, IKavCsItem) answers -3 (the file name without extension), 500, 400 (file
//     size), 11110 and 11112; OpenObject fails with KAVCS_E_FILE_MISSING for a missing file.
//   - Picture convention: 11183 is the picture file beside the track, "<track name without extension>.jpg"
//     first, else "folder.jpg" in the track's folder, as an IKavCsBinaryProperty holding the file's bytes
//     (107 "image/jpeg", 500 the picture's path). Without such a file, and always for 11182 and 11184,
//     KAVCS_E_UNSUPPORTED.
//   - its player (destination 11112 = 3) is a DirectShow graph on the file: the file's source filter,
//     whatever the graph finds to decode it (WAV always; more as Wine's GStreamer decodes), and one
//     renderer: the DirectSound renderer when the machine has a sound device, else the Null Renderer.
//     The sound device is held only from Play to the next stop (Stop, the end of the file): a player that is
//     opened, stopped or at its end holds the Null Renderer in the renderer's place (and no device, so that
//     Wine's mixer does not run), and Play puts the DirectSound renderer back, with the volume and balance set
//     (a device that then refuses the stream leaves it playing without sound); a pause keeps the device.
//     IKavCsPlayerGraph::InsertFilter splices a filter between the renderer and the pin feeding it.
//     Positions in milliseconds; with the Null Renderer the position reported lags the stream by 2048
//     samples (never below the last start or seek target), so that the audio that passed a filter in
//     front of the renderer stays at least 2048 samples ahead of it, as an audio device's buffer keeps it.
//     Events, from the player's own thread: 5 (state 1) when playback starts from a stop; 8 (state 2) once
//     at the end of the file, after which the player is stopped at position 0 (never also 9); 5 (state 2,
//     the HRESULT) when the graph aborts. Stop returns to position 0. A missing file fails OpenConverter
//     with KAVCS_E_FILE_MISSING.
//
// Manager slot 11 answers the renderer the built-in player would use, as IBaseFilter.
//
// Test interface (environment variables of the process):
//   KAVCS_STANDIN_LOG       a file that receives one UTF-8 line per call of interest, tab-separated:
//                           "open\t<a1>,<a2>,<a3>,<a4>", "plugin\t<file>\t<clsid>\t<category>\t<kind>",
//                           "plugin-skipped\t<file>\t<reason>", "route\t<slot>\t<clsid>",
//                           "device-callback\tset|cleared", "device-change\t<wParam>",
//                           "player-open\t<path>\t<null|sound>\t<hr>", "insert\t<clsid>\t<name>\t<hr>",
//                           "play\t<hr>", "pause\t<flag>\t<hr>", "stop\t<hr>", "seek\t<ms>\t<hr>",
//                           "event\t<event>\t<state>\t<data>", "player-close", "renderer\t<null|sound>"
//                           (the renderer a player swapped in; "\tfailed" after it when the swap failed)
//                           (hr as 0x%08X).
//   KAVCS_STANDIN_RENDERER  "null" forces the Null Renderer, "sound" the DirectSound renderer; unset: as
//                           above.
//   KAVCS_STANDIN_REFUSE    comma-separated operations that answer E_FAIL: "open" (OpenConverter),
//                           "insert" (InsertFilter), "seek" (Seek), "graph" (the player offers no
//                           IKavCsPlayerGraph).
#include <windows.h>

namespace kavcs_standin {

// {F9965DE4-6AF4-4344-AE28-5568D9D652A7}: the built-in file class (not registered; routed to only).
inline constexpr CLSID kClsidFileClass = {0xF9965DE4, 0x6AF4, 0x4344, {0xAE, 0x28, 0x55, 0x68, 0xD9, 0xD6, 0x52, 0xA7}};

inline constexpr wchar_t kDeviceWindowClass[] = L"KavCsStandinDevices";

// Lower case, with the dot.
inline constexpr const wchar_t* kPlayedExtensions[] = {L".wav", L".mp3", L".ogg", L".oga", L".flac"};

inline constexpr wchar_t kLogVariable[] = L"KAVCS_STANDIN_LOG";
inline constexpr wchar_t kRendererVariable[] = L"KAVCS_STANDIN_RENDERER";
inline constexpr wchar_t kRefuseVariable[] = L"KAVCS_STANDIN_REFUSE";
// "1": a CD source handed on to a player is marked for the MCI player (property 11130), as a framework
// configured for MCI playback does.
inline constexpr wchar_t kCdMciVariable[] = L"KAVCS_STANDIN_CD_MCI";

// The lag of the position reported with the Null Renderer, in samples of the stream.
constexpr LONG kNullRendererLagSamples = 2048;

} // namespace kavcs_standin
