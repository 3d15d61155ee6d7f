#pragma once
// The disc text table that the CD object shares with its tracks: record 0 for the disc, record n for track n.
// Strings come from the COM task allocator and belong to the table.
#include "CdIds.h"

#include <windows.h>

namespace cdplugin {

struct CdRecord {
    LONG duration = 0; // milliseconds
    LONG size = 0;     // bytes
    wchar_t* album = nullptr;
    wchar_t* title = nullptr;
    wchar_t* artist = nullptr;
};

class CdRecordTable {
public:
    CdRecordTable() = default;
    ~CdRecordTable() { Clear(); }
    CdRecordTable(const CdRecordTable&) = delete;
    CdRecordTable& operator=(const CdRecordTable&) = delete;

    // Frees every string and zeroes every record.
    void Clear();
    CdRecord& operator[](int n) { return m_records[n]; }
    const CdRecord& operator[](int n) const { return m_records[n]; }

private:
    CdRecord m_records[kRecordCount];
};

// Replaces a record string with a task-allocated copy of text (null or empty: none).
HRESULT SetRecordText(wchar_t** slot, const wchar_t* text);
// The whole file as a COM task allocation that the caller frees: E_FAIL when it cannot be opened, is empty or
// reads short; E_OUTOFMEMORY when the buffer cannot be had.
HRESULT ReadWholeFile(const wchar_t* path, BYTE** data, LONG* size);
// The Enhanced-CD information files of the drive with root letter `letter` into the table (cleared first
// once INFO.CDP is read); KAVCS_E_CD_INFO when a file is missing or unreadable, E_OUTOFMEMORY.
HRESULT ReadEnhancedCdInfo(wchar_t letter, CdRecordTable* table);

} // namespace cdplugin
