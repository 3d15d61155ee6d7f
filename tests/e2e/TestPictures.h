#pragma once
// Pictures the whole-program tests draw for the photo module: a red picture with a blue band at its top.
#include <windows.h>

#include <string>

// Writes a picture of this size in the format of `mime` ("image/jpeg", "image/png"); false when it cannot.
// GDI+ must be started.
bool WriteTestPicture(const std::wstring& path, UINT width, UINT height, const wchar_t* mime);
