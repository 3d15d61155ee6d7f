#pragma once
// Creates COM objects from DLLs that lie beside a module, without the registry: the DLL is loaded by its
// full path, asked for its class factory through DllGetClassObject, and the factory creates the object.
// Every program or DLL that links this library has its own set of loaded modules, one load per module,
// kept until FreeLoadedModules (objects made from a module may outlive every reference the caller sees).
// Any thread; creation runs outside the set's lock.
#include <windows.h>
#include <objbase.h>

#include <string>

// fileName is a file name only: a name with a folder, a drive or ".." is refused (E_INVALIDARG), and the
// DLL is never looked for on the search path. The folder is that of hModule (null: the program's).
// clsContext is accepted and not used. E_FAIL when hModule's path cannot be read, the DLL does not load or
// has no DllGetClassObject; otherwise the factory's result, which is returned unchanged.
[[nodiscard]] HRESULT CreateInstanceFromModuleFolder(HMODULE hModule, LPCWSTR fileName, REFCLSID clsid,
                                                     IUnknown* pOuter, DWORD clsContext, REFIID riid, void** ppv);

// The full path of fileName in the folder of hModule (null: the program's); empty when fileName is not a file
// name only or the module's path cannot be read. Throws std::bad_alloc.
std::wstring PathBesideModule(HMODULE hModule, LPCWSTR fileName);

// The same from the DLL's full path (a relative path is refused with E_INVALIDARG). A module that serves
// an object stays in the set; one that fails is freed again unless an earlier call put it there.
[[nodiscard]] HRESULT CreateInstanceFromDll(LPCWSTR path, REFCLSID clsid, IUnknown* pOuter, DWORD clsContext,
                                            REFIID riid, void** ppv);

// The 8-bit-character forms, for the CD components: the file name and path in the thread's ANSI code page,
// with the same checks, set and results as the forms above.
[[nodiscard]] HRESULT CreateInstanceFromModuleFolderA(HMODULE hModule, LPCSTR fileName, REFCLSID clsid,
                                                      IUnknown* pOuter, DWORD clsContext, REFIID riid, void** ppv);
[[nodiscard]] HRESULT CreateInstanceFromDllA(LPCSTR path, REFCLSID clsid, IUnknown* pOuter, DWORD clsContext,
                                             REFIID riid, void** ppv);

// Frees every module of the set once and empties it. For the unload of the program or DLL that holds the
// set, after every object made from those modules is gone; not from DllMain, and not needed at process exit.
void FreeLoadedModules();
