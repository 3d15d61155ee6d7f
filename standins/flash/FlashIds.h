#pragma once
// Identities of the Flash control stand-in, shared by the stand-in and its tests.
#include <windows.h>

namespace flash {

// The control's class, the one the board hosts: {D27CDB6E-AE6D-11CF-96B8-444553540000}.
inline constexpr CLSID kClsidFlashControl = {0xD27CDB6E, 0xAE6D, 0x11CF,
                                             {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// The stand-in's own outgoing dispinterface (FSCommand): {5B24E620-179D-40CC-AAE8-82063A5DF0CD}.
inline constexpr IID kDiidFlashEvents = {0x5B24E620, 0x179D, 0x40CC,
                                         {0xAA, 0xE8, 0x82, 0x06, 0x3A, 0x5D, 0xF0, 0xCD}};

// Dispatch ids the board uses.
constexpr DISPID kDispMovie = 0x66;        // property, BSTR path
constexpr DISPID kDispFlashVersion = 0x84; // I4, high word = major version
constexpr DISPID kDispSetVariable = 0x97;  // method (BSTR name, BSTR value)
constexpr DISPID kDispTCallLabel = 0x9C;   // method (BSTR target, BSTR label)
constexpr DISPID kDispFSCommand = 150;     // event (BSTR command, BSTR args)

constexpr LONG kDefaultFlashVersion = 0xA0000;

} // namespace flash
