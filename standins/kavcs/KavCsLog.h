#pragma once
// The stand-in's log and scripting switches (KavCsStandin.h), and the text forms its lines use.
#include "KavCsStandin.h"
#include "standins/common/StandinLog.h"

#include <string>

namespace kavcs_standin {

inline void Log(const std::wstring& line) noexcept
{
    standin::LogLine(kLogVariable, line);
}

inline std::wstring HrText(HRESULT hr)
{
    return standin::HexText(static_cast<unsigned long>(hr));
}

using standin::GuidText;

// True when KAVCS_STANDIN_REFUSE lists `operation`.
inline bool Refused(const wchar_t* operation)
{
    return standin::Listed(kRefuseVariable, operation);
}

} // namespace kavcs_standin
