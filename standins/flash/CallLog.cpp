#include "CallLog.h"

#include "common/StandinLog.h"

namespace flash {

std::wstring EnvironmentValue(const wchar_t* name)
{
    return standin::EnvValue(name);
}

std::wstring EscapeLogField(const std::wstring& value)
{
    return standin::EscapeField(value);
}

std::wstring AppendCallLog(const std::vector<std::wstring>& fields)
{
    std::wstring line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            line += L'\t';
        }
        line += standin::EscapeField(fields[i]);
    }
    standin::AppendLogLine(L"FLASH_STANDIN_LOG", line);
    return line;
}

} // namespace flash
