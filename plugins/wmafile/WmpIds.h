#pragma once
// The media player control's interfaces (<wmp.h>) with the identifiers that no import library of the
// toolchain carries; WmpIds.cpp defines them. Link wmp_ids.
#include <windows.h>
#include <ole2.h>

#include <wmp.h>
#include <wmpids.h>
