#pragma once
// The registry keys the programs read and write, one name each. Below HKLM the board's key holds what the
// installer wrote (ApplicationPath, the holiday service); below HKCU the user's choices. Key names are
// case-insensitive: the spellings are the ones the installer and the first writer used.
namespace regkey {

// The board's own key (HKLM: ApplicationPath, TraceFile; HKCU: the user's choices).
inline constexpr wchar_t kOrvel[] = L"SOFTWARE\\Norvane Corporation\\Orvel";
// The wake-up timer's settings and state (HKCU).
inline constexpr wchar_t kOrvelTimer[] = L"Software\\Norvane Corporation\\Orvel\\Timer";
// The holiday service (HKLM) and the download's state (HKCU).
inline constexpr wchar_t kOrvelHoliday[] = L"SOFTWARE\\Norvane Corporation\\Orvel\\Holiday";
// The music player's place and settings (HKCU).
inline constexpr wchar_t kOrvelMusic[] = L"SOFTWARE\\Norvane Corporation\\Orvel\\Music";
// The user's browser choice (HKCU).
inline constexpr wchar_t kOrvelInternet[] = L"Software\\Norvane Corporation\\Orvel\\Internet";
// The application-list library's installation (HKLM RegDLLPath).
inline constexpr wchar_t kOmbrix[] = L"Software\\Norvane Corporation\\Ombrix";
// The browser remote-control tool's installation (HKLM).
inline constexpr wchar_t kBrovenex[] = L"SOFTWARE\\Norvane Corporation\\Brovenex";
// The TV program whose running state makes the board busy (HKLM State).
inline constexpr wchar_t kTunerView[] = L"SOFTWARE\\Tessaly\\TunerViewDigital";
// The system's time zones (HKLM).
inline constexpr wchar_t kTimeZones[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";

} // namespace regkey
