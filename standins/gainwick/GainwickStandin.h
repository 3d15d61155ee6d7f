#pragma once
// The volume-control library stand-in's test switches, read from the environment. The level lives in the
// library for the process; it is also handed to the wave output (device 0) when there is one.
//   GAINWICK_STANDIN_LOG     file that receives one UTF-8 line per call
//   GAINWICK_STANDIN_VOLUME  the volume at Init (default 50), GAINWICK_STANDIN_MUTE 1 starts muted
//   GAINWICK_STANDIN_FAIL    "init" makes Init fail, "calls" makes every later call fail
namespace gainwickstandin {
inline constexpr wchar_t kLogVariable[] = L"GAINWICK_STANDIN_LOG";
inline constexpr wchar_t kVolumeVariable[] = L"GAINWICK_STANDIN_VOLUME";
inline constexpr wchar_t kMuteVariable[] = L"GAINWICK_STANDIN_MUTE";
inline constexpr wchar_t kFailVariable[] = L"GAINWICK_STANDIN_FAIL";
} // namespace gainwickstandin
