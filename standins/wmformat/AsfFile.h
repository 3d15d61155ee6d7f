#pragma once
// An ASF file opened for its header: the handle with the access and sharing the caller asked for, the
// parsed header, and the safe rewrite of the header in front of the untouched rest of the file.
#include <windows.h>

#include "AsfHeader.h"
#include "framework/Handles.h"

#include <string>

namespace wmformat_standin {

// Headers larger than this are refused as damaged rather than read into memory.
constexpr uint64_t kMaxHeaderSize = 64ull * 1024 * 1024;

class AsfFile {
public:
    // The file's header must parse and be followed by the data object; a file that is not ASF, is cut
    // short or has a damaged header is refused (ERROR_BAD_FORMAT, ERROR_HANDLE_EOF, ERROR_INVALID_DATA
    // as HRESULTs) and left as it is.
    [[nodiscard]] HRESULT Open(const std::wstring& path, DWORD access, DWORD share);
    void Close();
    bool IsOpen() const { return static_cast<bool>(m_file); }
    bool CanWrite() const { return (m_access & GENERIC_WRITE) != 0; }
    asf::Header& Header() { return m_header; }
    // Writes the header as it is now: a new file beside the old one, moved over it only when complete.
    [[nodiscard]] HRESULT Rewrite();

private:
    std::wstring m_path;
    DWORD m_access = 0;
    DWORD m_share = 0;
    fw::UniqueHandle m_file;
    uint64_t m_fileSize = 0;
    asf::Header m_header;
};

} // namespace wmformat_standin
