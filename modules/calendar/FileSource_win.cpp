/*
 * Reads a file through a Win32 handle in blocks; Open must succeed before Read.
 */
#include "modules/calendar/FileSource.h"

bool CFileSource::Open(const std::wstring& path)
{
    m_file.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    return static_cast<bool>(m_file);
}

std::size_t CFileSource::Read(std::uint8_t* buffer, std::size_t size)
{
    // One call gives at most 65536 bytes, so a larger request comes back short; 0 means the end.
    DWORD wanted = size > 0x10000 ? 0x10000 : static_cast<DWORD>(size);
    DWORD read = 0;
    if (!m_file || !::ReadFile(m_file.get(), buffer, wanted, &read, nullptr)) {
        throw iCalendar::CFileError("reading the calendar file failed");
    }
    return read;
}
