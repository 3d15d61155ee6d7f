/*
 * Loads the texts of an Enhanced CD into the record table, with the string and file helpers this
 * needs. The language found in INFO.CDP picks which SUB_INFO file is read, and each text parsed
 * from that file lands in the album, title or artist slot of its record. File buffers live only as
 * long as the read; strings pass to the slot that holds them and are freed when it is replaced or
 * the table is cleared.
 */
#include "CdRecords.h"

#include "infofiles/CdInfoFiles.h"

#include "framework/Handles.h"
#include "contracts/kavcs/KavCsConstants.h"

#include <cstring>
#include <cwchar>
#include <string>

namespace cdplugin {

namespace {

struct TaskBuffer {
    BYTE* data = nullptr;
    LONG size = 0;
    ~TaskBuffer() { ::CoTaskMemFree(data); }
};

// 8-bit text in the thread locale's ANSI code page, into a task allocation of 2·L + 2 bytes.
HRESULT SetAnsiText(wchar_t** slot, const std::string& text)
{
    const size_t length = text.size();
    auto* wide = static_cast<wchar_t*>(::CoTaskMemAlloc(2 * length + 2));
    if (!wide) {
        return E_OUTOFMEMORY;
    }
    // MultiByteToWideChar refuses a length of zero, so empty text skips the call. If the call
    // fails, n is 0 too and the slot gets an empty string. A 5-byte text has 12 bytes here: room
    // for 5 units and the terminator.
    int n = 0;
    if (length > 0) {
        n = ::MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), static_cast<int>(length), wide,
                                  static_cast<int>(length));
    }
    wide[n] = L'\0';
    ::CoTaskMemFree(*slot);
    *slot = wide;
    return S_OK;
}

} // namespace

void CdRecordTable::Clear()
{
    // Assigning a fresh record also nulls the pointers just freed, so clearing twice, or clearing
    // before the destructor runs, frees nothing a second time.
    for (CdRecord& record : m_records) {
        ::CoTaskMemFree(record.album);
        ::CoTaskMemFree(record.title);
        ::CoTaskMemFree(record.artist);
        record = CdRecord();
    }
}

HRESULT SetRecordText(wchar_t** slot, const wchar_t* text)
{
    // The copy is made before the old string is freed, so a failed allocation leaves the slot as
    // it was. Null or empty text leaves copy null, which empties the slot.
    wchar_t* copy = nullptr;
    if (text && *text) {
        size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
        copy = static_cast<wchar_t*>(::CoTaskMemAlloc(bytes));
        if (!copy) {
            return E_OUTOFMEMORY;
        }
        std::memcpy(copy, text, bytes);
    }
    ::CoTaskMemFree(*slot);
    *slot = copy;
    return S_OK;
}

HRESULT ReadWholeFile(const wchar_t* path, BYTE** data, LONG* size)
{
    *data = nullptr;
    *size = 0;
    fw::UniqueHandle file(::CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        return E_FAIL;
    }
    LARGE_INTEGER length = {};
    // Files beyond 2 GiB are no picture or information file.
    if (!::GetFileSizeEx(file.get(), &length) || length.QuadPart <= 0 || length.QuadPart > 0x7FFFFFFF) {
        return E_FAIL;
    }
    auto* buffer = static_cast<BYTE*>(::CoTaskMemAlloc(static_cast<SIZE_T>(length.QuadPart)));
    if (!buffer) {
        return E_OUTOFMEMORY;
    }
    LARGE_INTEGER start = {};
    DWORD read = 0;
    if (!::SetFilePointerEx(file.get(), start, nullptr, FILE_BEGIN) ||
        !::ReadFile(file.get(), buffer, static_cast<DWORD>(length.QuadPart), &read, nullptr) ||
        read != static_cast<DWORD>(length.QuadPart)) {
        ::CoTaskMemFree(buffer);
        return E_FAIL;
    }
    *data = buffer;
    *size = static_cast<LONG>(read);
    return S_OK;
}

HRESULT ReadEnhancedCdInfo(wchar_t letter, CdRecordTable* table)
{
    std::wstring base(1, letter);
    base += L":\\CDPLUS\\";
    TaskBuffer info;
    HRESULT hr = ReadWholeFile((base + L"INFO.CDP").c_str(), &info.data, &info.size);
    if (hr == E_OUTOFMEMORY) {
        return hr;
    }
    cdinfo::Language language = cdinfo::Language::None;
    if (FAILED(hr) || !cdinfo::ReadInfoLanguage(info.data, static_cast<size_t>(info.size), &language)) {
        return KAVCS_E_CD_INFO;
    }
    std::wstring subName = base + L"SUB_INFO.";
    for (const char* c = cdinfo::SubInfoSuffix(language); *c; ++c) {
        subName += static_cast<wchar_t>(*c);
    }
    TaskBuffer sub;
    hr = ReadWholeFile(subName.c_str(), &sub.data, &sub.size);
    if (hr == E_OUTOFMEMORY) {
        return hr;
    }
    if (FAILED(hr)) {
        return KAVCS_E_CD_INFO;
    }
    // The table is cleared only when both files are in memory, so a missing file leaves the
    // earlier texts in place. A parse that fails after this point leaves the table empty.
    table->Clear();
    std::vector<cdinfo::TextItem> items;
    if (!cdinfo::ReadSubInfoTexts(sub.data, static_cast<size_t>(sub.size), &items)) {
        return KAVCS_E_CD_INFO;
    }
    for (const cdinfo::TextItem& item : items) {
        CdRecord& record = (*table)[item.record];
        wchar_t** slot = item.kind == cdinfo::TextKind::Album   ? &record.album
                         : item.kind == cdinfo::TextKind::Title ? &record.title
                                                                : &record.artist;
        hr = SetAnsiText(slot, item.text);
        if (FAILED(hr)) {
            return hr;
        }
    }
    return S_OK;
}

} // namespace cdplugin
