/*
 * Reads, writes and deletes single registry values, opening the key for each call unless the
 * caller passes one it holds open. Readers ask for read access only and fill local storage first,
 * handing a value over once its type and size are accepted. Writers go through CreateKey, so a
 * first write also makes the key. The string readers share one query loop, which copes with values
 * of any length.
 */
#include "RegistryUtil.h"

#include "base/SystemUtil.h"

#include "framework/Handles.h"

#include <algorithm>
#include <vector>

namespace {

LONG OpenKey(HKEY root, const std::wstring& subKey, REGSAM access, fw::UniqueHkey& key)
{
    return ::RegOpenKeyExW(root, subKey.c_str(), 0, access, key.put());
}

// Opens the key if it exists and otherwise creates it with any missing parents. Full access is
// asked for, so the call fails where the user may only read.
LONG CreateKey(HKEY root, const std::wstring& subKey, fw::UniqueHkey& key)
{
    return ::RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             key.put(), nullptr);
}

// A string value of REG_SZ (or also REG_EXPAND_SZ, unexpanded, when `expandable`), and its type.
bool QueryString(HKEY key, const std::wstring& name, bool expandable, std::wstring& value, DWORD& type)
{
    // Most values fit the first buffer, so one query is enough; a longer value, or one that grows between
    // two queries, is asked again until it fits.
    std::vector<BYTE> data(256 * sizeof(wchar_t));
    for (;;) {
        type = 0;
        DWORD size = static_cast<DWORD>(data.size());
        LONG rc = ::RegQueryValueExW(key, name.c_str(), nullptr, &type, data.data(), &size);
        if (rc == ERROR_MORE_DATA) {
            // The failed query left the needed byte count in size. A text of 600 characters stored
            // with its terminator needs 1202 bytes, does not fit the first 512, and is asked for
            // again with 1204.
            data.resize(size + sizeof(wchar_t));
            continue;
        }
        if (rc != ERROR_SUCCESS || !(type == REG_SZ || (expandable && type == REG_EXPAND_SZ))) {
            return false;
        }
        const wchar_t* text = reinterpret_cast<const wchar_t*>(data.data());
        size_t chars = size / sizeof(wchar_t);
        // The registry does not promise a terminator, and SetRegString stores none, so the search
        // is bounded by the stored size. Dividing by the character size also drops an odd last
        // byte.
        size_t end = 0;
        while (end < chars && text[end] != L'\0') {
            ++end;
        }
        value.assign(text, end);
        return true;
    }
}

} // namespace

bool GetRegString(HKEY key, const std::wstring& name, std::wstring& value)
{
    DWORD type = 0;
    return QueryString(key, name, false, value, type);
}

bool GetRegPath(HKEY root, const std::wstring& subKey, const std::wstring& name, std::wstring& value)
{
    fw::UniqueHkey key;
    // Read and expanded aside, so that a failure at either step leaves the caller's value as it
    // was.
    std::wstring text;
    DWORD type = 0;
    if (OpenKey(root, subKey, KEY_READ, key) != ERROR_SUCCESS || !QueryString(key.get(), name, true, text, type)) {
        return false;
    }
    // A path beyond the system's longest is no path.
    if (type == REG_EXPAND_SZ && (!ExpandEnvironment(text, text) || text.size() >= 32768)) {
        return false;
    }
    value = text;
    return true;
}

bool GetRegString(HKEY root, const std::wstring& subKey, const std::wstring& name, std::wstring& value)
{
    fw::UniqueHkey key;
    if (OpenKey(root, subKey, KEY_READ, key) != ERROR_SUCCESS) {
        return false;
    }
    return GetRegString(key.get(), name, value);
}

bool SetRegString(HKEY root, const std::wstring& subKey, const std::wstring& name, const std::wstring& value)
{
    fw::UniqueHkey key;
    if (CreateKey(root, subKey, key) != ERROR_SUCCESS) {
        return false;
    }
    return ::RegSetValueExW(key.get(), name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>(value.size() * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool GetRegBinary(HKEY key, const std::wstring& name, void* buffer, DWORD& size)
{
    // Read aside: a value too large for the buffer leaves the caller's bytes as they were.
    std::vector<BYTE> data(size > 0 ? size : 1);
    // The buffer above has at least one byte even for size 0. With a null data pointer the query
    // would succeed and report just the size, and the copy below would then read past an empty
    // vector. With a real pointer and size 0, a value that holds data answers ERROR_MORE_DATA.
    DWORD read = size;
    LONG rc = ::RegQueryValueExW(key, name.c_str(), nullptr, nullptr, data.data(), &read);
    if (rc == ERROR_MORE_DATA) {
        // Tells the caller how much room to bring: with a 16-byte buffer and 40 stored bytes, size
        // becomes 40 and the result is false, and a second call with 40 bytes can succeed.
        size = read;
        return false;
    }
    if (rc != ERROR_SUCCESS) {
        return false;
    }
    std::copy(data.begin(), data.begin() + read, static_cast<BYTE*>(buffer));
    size = read;
    return true;
}

bool GetRegBinary(HKEY root, const std::wstring& subKey, const std::wstring& name, void* buffer, DWORD& size)
{
    fw::UniqueHkey key;
    if (OpenKey(root, subKey, KEY_READ, key) != ERROR_SUCCESS) {
        return false;
    }
    return GetRegBinary(key.get(), name, buffer, size);
}

LONG SetRegBinary(HKEY root, const std::wstring& subKey, const std::wstring& name, const void* data, DWORD size)
{
    fw::UniqueHkey key;
    LONG rc = CreateKey(root, subKey, key);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    return ::RegSetValueExW(key.get(), name.c_str(), 0, REG_BINARY, static_cast<const BYTE*>(data), size);
}

bool GetRegDword(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD& value)
{
    fw::UniqueHkey key;
    if (OpenKey(root, subKey, KEY_READ, key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD type = 0;
    DWORD data = 0;
    DWORD size = sizeof(data);
    // The type alone does not prove the length, since the registry stores whatever byte count the
    // writer gave: a REG_DWORD of 2 bytes is read without error and turned down by the size test.
    if (::RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof(data)) {
        return false;
    }
    value = data;
    return true;
}

LONG SetRegDword(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD value)
{
    fw::UniqueHkey key;
    LONG rc = CreateKey(root, subKey, key);
    if (rc != ERROR_SUCCESS) {
        return rc;
    }
    return ::RegSetValueExW(key.get(), name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                            sizeof(value));
}

LONG DeleteRegValue(HKEY root, const std::wstring& subKey, const std::wstring& name)
{
    fw::UniqueHkey key;
    // A key that cannot be opened counts as nothing to delete, but a value missing from an
    // existing key comes back as ERROR_FILE_NOT_FOUND, so callers that do not mind must accept
    // that code too.
    if (OpenKey(root, subKey, KEY_ALL_ACCESS, key) != ERROR_SUCCESS) {
        return ERROR_SUCCESS;
    }
    return ::RegDeleteValueW(key.get(), name.c_str());
}
