#pragma once
// One notification of the status service as three parallel sequences (categories, event ids, values),
// copied from its arrays, with a cursor. Its length is that of the shortest sequence.
#include <windows.h>
#include <oaidl.h>

#include <vector>

class CKavRsEventList {
public:
    CKavRsEventList() = default;
    ~CKavRsEventList();
    CKavRsEventList(const CKavRsEventList&) = delete;
    CKavRsEventList& operator=(const CKavRsEventList&) = delete;

    // Copies the arrays (null counts as empty); elements that do not read as integers end the sequence.
    void Init(SAFEARRAY* categories, SAFEARRAY* eventIds, SAFEARRAY* values);
    // False when any sequence is empty; else the cursor goes to the first event.
    bool First();
    // False when the next position reaches the end of any sequence.
    bool Next();
    size_t Length() const;
    LONG Category() const { return m_categories[m_cursor]; }
    LONG EventId() const { return m_eventIds[m_cursor]; }
    const VARIANT& Value() const { return m_values[m_cursor]; }

private:
    void Clear();

    std::vector<LONG> m_categories;
    std::vector<LONG> m_eventIds;
    std::vector<VARIANT> m_values;
    size_t m_cursor = 0;
};
