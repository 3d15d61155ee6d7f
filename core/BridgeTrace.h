#pragma once
// The bridge's trace. Each call that it hands to a module, or to a handler still to be filled, is traced
// under "module" as tab-separated fields; the whole-program tests read those lines where a module is still a
// stub. Results that the bridge drops are traced under "bridge" when they failed.
#include <windows.h>
#include <msxml2.h>

#include <initializer_list>
#include <string>

namespace bridge {

constexpr const wchar_t* kCallContext = L"module";
constexpr const wchar_t* kContext = L"bridge";

void TraceCall(std::initializer_list<std::wstring> fields);
void TraceResult(HRESULT hr, const std::wstring& what);
void TraceResult(bool ok, const std::wstring& what);
std::wstring NodeXml(IXMLDOMNode* node);
std::wstring Number(long long value);
std::wstring WindowText(HWND window);

} // namespace bridge
