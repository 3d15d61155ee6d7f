#pragma once
// Identities of the Flash control stand-in, shared by the stand-in and its tests; the class and the
// dispatch ids are the contract's (contracts/flash/FlashIds.h).
#include "contracts/flash/FlashIds.h"

namespace flash {

// The stand-in's own outgoing dispinterface (FSCommand): {5B24E620-179D-40CC-AAE8-82063A5DF0CD}.
inline constexpr IID kDiidFlashEvents = {0x5B24E620, 0x179D, 0x40CC, {0xAA, 0xE8, 0x82, 0x06, 0x3A, 0x5D, 0xF0, 0xCD}};

constexpr LONG kDefaultFlashVersion = 0xA0000;

} // namespace flash
