#pragma once
// The stand-in's log and switches (VaultuneStandin.h).
#include "VaultuneStandin.h"
#include "standins/common/StandinLog.h"

#include <objbase.h>

#include <cwchar>
#include <string>

namespace vaultune_standin {

inline void Log(const std::wstring& line) noexcept
{
    try {
        standin::AppendLogLine(kLogVariable, line);
    } catch (...) {
    }
}

inline std::wstring Hex32(unsigned long value)
{
    wchar_t text[16];
    ::swprintf(text, 16, L"0x%08lX", value);
    return text;
}

inline std::wstring GuidText(const GUID& guid)
{
    wchar_t text[40] = {};
    ::StringFromGUID2(guid, text, 40);
    return text;
}

inline bool Refused(const wchar_t* operation)
{
    std::wstring list = L"," + standin::EnvValue(kRefuseVariable) + L",";
    return list.find(L"," + std::wstring(operation) + L",") != std::wstring::npos;
}

} // namespace vaultune_standin
