#pragma once
// A library that a test names in an environment variable, to put its own functions in place of system calls
// that the platform only stubs. Only a full path is taken: the library is never looked for along the search
// path.
#include <windows.h>

// Null when the variable is unset, the path is not absolute or holds "..", or the library does not load.
HMODULE LoadReplacementLibrary(const wchar_t* variable);

// The same for a library a shipped DLL may take in place of a system library: the variable names a file name
// only, and the library is loaded from the folder of `module`, so that no variable makes the DLL load code
// from anywhere else. Null when the variable is unset, names more than a file, or the library does not load.
HMODULE LoadReplacementLibraryBeside(HMODULE module, const wchar_t* variable);
