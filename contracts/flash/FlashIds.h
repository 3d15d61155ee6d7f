#pragma once
// What the board knows of the Flash control it hosts: its class and the dispatch ids it calls and listens
// to. Header-only: the control's stand-in includes it too, so that the two never spell an id differently.
#include <windows.h>
#include <oaidl.h>

namespace flash {

// {D27CDB6E-AE6D-11CF-96B8-444553540000}
inline constexpr CLSID kClsidFlashControl = {
    0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// The class's registry key below HKLM, as the player's installer writes it.
inline constexpr wchar_t kFlashServerKey[] =
    L"SOFTWARE\\Classes\\CLSID\\{D27CDB6E-AE6D-11cf-96B8-444553540000}\\InprocServer32";

constexpr DISPID kDispMovie = 0x66;        // property, BSTR path
constexpr DISPID kDispFlashVersion = 0x84; // method, I4, high word = major version
constexpr DISPID kDispSetVariable = 0x97;  // method (BSTR name, BSTR value)
constexpr DISPID kDispTCallLabel = 0x9C;   // method (BSTR target, BSTR label)
constexpr DISPID kDispFSCommand = 150;     // event (BSTR command, BSTR args)

} // namespace flash
