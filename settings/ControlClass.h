#pragma once
// The window classes that the settings pages' templates name ("LinkControlClass", "ImageControlClass").
#include <windows.h>

// Registers the class once for the program and for the language library, whose templates make the
// controls with the library's instance: default window procedure, the button face, the class styles of
// the pages' controls. False when a registration failed.
bool RegisterControlClass(const wchar_t* name, HCURSOR cursor);
