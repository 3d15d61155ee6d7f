#pragma once
// What the loader tests know of their small test server DLL.
#include <windows.h>

namespace loadertest {

// The one class the server serves: an object that answers IKavCsAudioControl and keeps its volume.
// {6E1F4C52-0B7A-4D8E-9C61-3A2B5D7E8F90}
inline constexpr CLSID kClsidTestAudio = {0x6E1F4C52, 0x0B7A, 0x4D8E, {0x9C, 0x61, 0x3A, 0x2B, 0x5D, 0x7E, 0x8F, 0x90}};
// A class that no test DLL serves. {6E1F4C53-0B7A-4D8E-9C61-3A2B5D7E8F90}
inline constexpr CLSID kClsidNotServed = {0x6E1F4C53, 0x0B7A, 0x4D8E, {0x9C, 0x61, 0x3A, 0x2B, 0x5D, 0x7E, 0x8F, 0x90}};

inline constexpr wchar_t kServerDll[] = L"LoaderTestServer.dll";
inline constexpr wchar_t kNoFactoryDll[] = L"LoaderNoFactory.dll";

// What the server's KavCsGetClassInfo reports besides the class: a file plug-in of category 1.
constexpr ULONG kServerCategory = 1;
constexpr ULONG kServerKind = 2;

} // namespace loadertest
