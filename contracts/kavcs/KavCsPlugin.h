#pragma once
// What a plug-in file (*.KAVCS) exports for the framework. A plug-in is an in-process COM server: it serves
// its class object through DllGetClassObject and names it through KavCsGetClassInfo, both exported
// undecorated through the plug-in's .def file. Its classes are registered with ThreadingModel "Both".
#include <windows.h>

// Writes the CLSID of the plug-in's class object and the values that class answers for 11110 (category)
// and 11112 (media kind); S_OK. The first argument is not used. The framework always passes all three
// outputs; a plug-in that accepts null outputs writes only those it is given.
extern "C" HRESULT STDAPICALLTYPE KavCsGetClassInfo(void* reserved, GUID* pClsid, ULONG* pCategory, ULONG* pKind);

using KavCsGetClassInfoFn = HRESULT(STDAPICALLTYPE*)(void* reserved, GUID* pClsid, ULONG* pCategory, ULONG* pKind);

namespace kavcs {
inline constexpr char kGetClassInfoExport[] = "KavCsGetClassInfo";
inline constexpr wchar_t kPluginExtension[] = L".KAVCS";
} // namespace kavcs
