/*
 * Opens an ASF file, checks and parses its header, and later puts a changed header in front of the
 * same media data. Open reads the fixed preamble to learn the header's length, then the whole
 * header with the GUID after it, and fills the members when all of that holds. The caller edits
 * the parsed header in place and calls Rewrite, which builds the new bytes, writes them with the
 * old remainder to a temporary file and swaps that in. Rewrite depends on the path, access,
 * sharing and sizes that Open stored.
 */
#include "AsfFile.h"

#include "base/FileUtil.h"

#include <cstring>
#include <vector>

namespace wmformat_standin {
namespace {

bool ReadAt(HANDLE file, uint64_t offset, void* buffer, DWORD size)
{
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(offset);
    DWORD read = 0;
    return ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ::ReadFile(file, buffer, size, &read, nullptr) &&
           read == size;
}

// Writes in pieces of at most 1 MB, so a size_t length fits the DWORD that WriteFile takes: 2.5 MB
// goes out as 1, 1 and 0.5 MB. A short write counts as a failure.
bool WriteAll(HANDLE file, const void* data, size_t size)
{
    const BYTE* p = static_cast<const BYTE*>(data);
    while (size > 0) {
        DWORD chunk = size > 0x100000 ? 0x100000 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!::WriteFile(file, p, chunk, &written, nullptr) || written != chunk) {
            return false;
        }
        p += chunk;
        size -= chunk;
    }
    return true;
}

} // namespace

HRESULT AsfFile::Open(const std::wstring& path, DWORD access, DWORD share)
{
    // Whatever happens below, the former file is let go: after a failed Open the object is closed.
    Close();
    // As on Windows, whoever runs the process: a read-only file is not opened for writing.
    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if ((access & GENERIC_WRITE) && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    fw::UniqueHandle file(
        ::CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return HRESULT_FROM_WIN32(::GetLastError());
    }
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(file.get(), &size)) {
        return HRESULT_FROM_WIN32(::GetLastError());
    }
    uint64_t fileSize = static_cast<uint64_t>(size.QuadPart);
    BYTE preamble[30] = {};
    if (fileSize < sizeof(preamble) || !ReadAt(file.get(), 0, preamble, sizeof(preamble))) {
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    }
    uint64_t headerSize = asf::AnnouncedHeaderSize(preamble, sizeof(preamble));
    if (headerSize == 0) {
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    }
    // The size comes from the file itself, so it is bounded before it decides how much memory to
    // allocate.
    if (headerSize > kMaxHeaderSize) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    // The data object's GUID must follow the header.
    if (headerSize + 16 > fileSize) {
        return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    }
    std::vector<BYTE> bytes(static_cast<size_t>(headerSize) + 16);
    if (!ReadAt(file.get(), 0, bytes.data(), static_cast<DWORD>(bytes.size()))) {
        return HRESULT_FROM_WIN32(ERROR_HANDLE_EOF);
    }
    asf::Header header;
    asf::ParseResult result = asf::ParseHeader(bytes.data(), static_cast<size_t>(headerSize), header);
    if (result == asf::ParseResult::NotAsf) {
        return HRESULT_FROM_WIN32(ERROR_BAD_FORMAT);
    }
    if (result != asf::ParseResult::Ok) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    asf::Guid data = {};
    std::memcpy(&data, bytes.data() + headerSize, 16);
    if (data != asf::kDataObject) {
        return HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    }
    // Reached when every check has passed, so a refused file leaves no half-filled state.
    m_path = path;
    m_access = access;
    m_share = share;
    m_fileSize = fileSize;
    m_header = std::move(header);
    m_file = std::move(file);
    return S_OK;
}

void AsfFile::Close()
{
    m_file.reset();
    m_header = asf::Header();
}

HRESULT AsfFile::Rewrite()
{
    if (!m_file) {
        return E_UNEXPECTED;
    }
    if (!CanWrite()) {
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    }
    // The header size must still be the one on disk here, since it marks where the untouched
    // remainder begins. WriteHeader needs the remainder's length to store the new total file size.
    const uint64_t restSize = m_fileSize - m_header.size;
    std::vector<uint8_t> header = asf::WriteHeader(m_header, restSize);
    // The open handle allows no sharing: it is closed for the move and opened again after it.
    m_file.reset();
    const uint64_t oldHeaderSize = m_header.size;
    bool done = ReplaceFileSafely(m_path, L"wma", [&](const std::wstring& temp) {
        fw::UniqueHandle source(::CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
        fw::UniqueHandle target(
            ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!source || !target || !WriteAll(target.get(), header.data(), header.size())) {
            return false;
        }
        LARGE_INTEGER at;
        // The copy starts where the old header ended, so the new one may be longer or shorter.
        // With an old header of 5000 bytes, a new one of 5200 and a remainder of 100000, the file
        // grows from 105000 to 105200.
        at.QuadPart = static_cast<LONGLONG>(oldHeaderSize);
        if (!::SetFilePointerEx(source.get(), at, nullptr, FILE_BEGIN)) {
            return false;
        }
        std::vector<BYTE> block(0x100000);
        uint64_t left = restSize;
        while (left > 0) {
            DWORD want = left > block.size() ? static_cast<DWORD>(block.size()) : static_cast<DWORD>(left);
            DWORD read = 0;
            if (!::ReadFile(source.get(), block.data(), want, &read, nullptr) || read != want ||
                !WriteAll(target.get(), block.data(), read)) {
                return false;
            }
            left -= read;
        }
        // Flushed before success is reported, so that the old file is not replaced by data that
        // failed to reach the disk.
        return ::FlushFileBuffers(target.get()) != FALSE;
    });
    HRESULT hr = done ? S_OK : HRESULT_FROM_WIN32(ERROR_WRITE_FAULT);
    // Opened again whether or not the replacement worked, so that after a failed rewrite the
    // caller can still use the file. If this open fails, the object stays closed, even when the
    // new header is already in place.
    fw::UniqueHandle reopened(
        ::CreateFileW(m_path.c_str(), m_access, m_share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!reopened) {
        return FAILED(hr) ? hr : HRESULT_FROM_WIN32(::GetLastError());
    }
    m_file = std::move(reopened);
    if (done) {
        // The sizes move on only with the file: a later Rewrite measures the remainder from them.
        m_header.size = header.size();
        m_fileSize = header.size() + restSize;
    }
    return hr;
}

} // namespace wmformat_standin
