#pragma once
// The stand-in's log and switches (VaultuneStandin.h).
#include "VaultuneStandin.h"
#include "standins/common/StandinLog.h"

#include <string>

namespace vaultune_standin {

inline void Log(const std::wstring& line) noexcept
{
    standin::LogLine(kLogVariable, line);
}

using standin::GuidText;
using standin::HexText;

inline bool Refused(const wchar_t* operation)
{
    return standin::Listed(kRefuseVariable, operation);
}

} // namespace vaultune_standin
