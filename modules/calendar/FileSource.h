#pragma once
// A file on disk as a byte source for the iCalendar reader.
#include <windows.h>

#include <string>

#include "framework/Handles.h"
#include "modules/calendar/ical/ByteSource.h"

class CFileSource : public iCalendar::IByteSource {
public:
    CFileSource() = default;
    // False when the file cannot be opened for reading (GetLastError tells why).
    bool Open(const std::wstring& path);
    // Throws iCalendar::CFileError when the read fails.
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override;

private:
    fw::UniqueHandle m_file;
};
