// The interface identifiers that wmsdkidl.h declares: the toolchain has no import library that defines them.
#include <windows.h>

#include <objbase.h>
#include <oaidl.h>

#include <initguid.h>

#include <wmsdkidl.h>
