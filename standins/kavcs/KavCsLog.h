#pragma once
// The stand-in's log and scripting switches (KavCsStandin.h), and the text forms its lines use.
#include "KavCsStandin.h"
#include "standins/common/StandinLog.h"

#include <objbase.h>

#include <cwchar>
#include <string>

namespace kavcs_standin {

inline void Log(const std::wstring& line) noexcept
{
    try {
        standin::AppendLogLine(kLogVariable, line);
    } catch (...) {
    }
}

inline std::wstring HrText(HRESULT hr)
{
    wchar_t text[16];
    ::swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(hr));
    return text;
}

inline std::wstring GuidText(const GUID& guid)
{
    wchar_t text[40] = {};
    ::StringFromGUID2(guid, text, 40);
    return text;
}

// True when KAVCS_STANDIN_REFUSE lists `operation`.
inline bool Refused(const wchar_t* operation)
{
    std::wstring list = L"," + standin::EnvValue(kRefuseVariable) + L",";
    return list.find(L"," + std::wstring(operation) + L",") != std::wstring::npos;
}

} // namespace kavcs_standin
