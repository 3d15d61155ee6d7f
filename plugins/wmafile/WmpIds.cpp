// Defines every identifier that <wmp.h> declares: the toolchain has no library that carries them.
#include <windows.h>

#include <initguid.h>

#include <wmp.h>
