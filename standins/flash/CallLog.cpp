#include "CallLog.h"

#include "common/StandinLog.h"
#include "framework/LogLine.h"

namespace flash {

std::wstring EnvironmentValue(const wchar_t* name)
{
    return standin::EnvValue(name);
}

std::wstring AppendCallLog(const std::vector<std::wstring>& fields)
{
    std::wstring line = fw::JoinLogFields(fields);
    standin::AppendLogLine(L"FLASH_STANDIN_LOG", line);
    return line;
}

} // namespace flash
