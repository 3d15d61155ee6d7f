#pragma once
// The UI control library stand-in's test switches, read from the environment:
//   PLV_STANDIN_LOG     file that receives one UTF-8 line per call
//   PLV_STANDIN_ANSWER  button id that PalvoMessageBox returns without showing a box, and that a
//                       MessageBoxDialog presses as soon as it is open
//   PLV_STANDIN_LUNA    initial themed-look state, 1 (default) or 0
namespace plvstandin {
inline constexpr wchar_t kLogVariable[] = L"PLV_STANDIN_LOG";
inline constexpr wchar_t kAnswerVariable[] = L"PLV_STANDIN_ANSWER";
inline constexpr wchar_t kLunaVariable[] = L"PLV_STANDIN_LUNA";
} // namespace plvstandin
