#pragma once
// Small accessors of single registry values. Every one returns at once when its key cannot be opened.
// The readers leave their outs unchanged on failure, so a caller may preset a default.
#include <windows.h>

#include <string>

// True only when the value exists and is REG_SZ; the string receives the whole value up to its first
// terminator, whatever its length. An empty value name reads the key's default value.
bool GetRegString(HKEY root, const std::wstring& subKey, const std::wstring& name, std::wstring& value);
// A path: REG_SZ, or REG_EXPAND_SZ with its variables expanded; false for any other type. Reads with the calls
// every target has (the one-call registry reader is missing on the oldest).
bool GetRegPath(HKEY root, const std::wstring& subKey, const std::wstring& name, std::wstring& value);
// Creates the key when missing; writes REG_SZ of length x 2 bytes (no terminator counted).
bool SetRegString(HKEY root, const std::wstring& subKey, const std::wstring& name, const std::wstring& value);
// Reads a value of any type. Fails when the stored size exceeds `size`; `size` receives the stored size
// whenever the value exists.
bool GetRegBinary(HKEY root, const std::wstring& subKey, const std::wstring& name, void* buffer, DWORD& size);
// Creates the key when missing and writes REG_BINARY; the registry's error code, 0 when written.
LONG SetRegBinary(HKEY root, const std::wstring& subKey, const std::wstring& name, const void* data, DWORD size);
// True only when the value exists and is REG_DWORD.
bool GetRegDword(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD& value);
// Creates the key when missing and writes REG_DWORD; the registry's error code, 0 when written.
LONG SetRegDword(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD value);
// The same two readers on a key the caller holds open, for several values of one key.
bool GetRegString(HKEY key, const std::wstring& name, std::wstring& value);
bool GetRegBinary(HKEY key, const std::wstring& name, void* buffer, DWORD& size);
// Deletes the value of an existing key; the registry's error code, and 0 when the key cannot be opened.
LONG DeleteRegValue(HKEY root, const std::wstring& subKey, const std::wstring& name);
