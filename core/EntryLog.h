#pragma once
// Diagnostics of the bridge: when PELDAY_ENTRY_LOG names a file, each call that the bridge hands to a module (or
// to a handler still to be filled) is appended to it as a line of tab-separated fields in UTF-8.
#include <windows.h>
#include <msxml2.h>

#include <initializer_list>
#include <string>

namespace entrylog {
void Trace(std::initializer_list<std::wstring> fields);
std::wstring NodeXml(IXMLDOMNode* node);
std::wstring Number(long long value);
std::wstring WindowText(HWND window);
} // namespace entrylog
