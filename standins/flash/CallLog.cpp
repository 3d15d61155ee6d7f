#include "CallLog.h"

#include "framework/Handles.h"

#include "standins/common/StandinLog.h"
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

bool ReadSmallFile(const std::wstring& path, DWORD maxBytes, std::string* bytes)
{
    bytes->clear();
    fw::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size = {};
    // The limit also keeps the size within a DWORD, so the casts below lose nothing.
    if (!file || !::GetFileSizeEx(file.get(), &size) || size.QuadPart > maxBytes) {
        return false;
    }
    bytes->assign(static_cast<size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    // An empty file skips the read and still succeeds.
    if (size.QuadPart > 0 && !::ReadFile(file.get(), &(*bytes)[0], static_cast<DWORD>(size.QuadPart), &read, nullptr)) {
        return false;
    }
    // Writers may shorten the file after it was measured: the unread zero fill is cut off.
    bytes->resize(read);
    return true;
}

} // namespace flash
