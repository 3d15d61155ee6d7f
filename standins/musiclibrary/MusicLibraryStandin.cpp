// Stand-in for the music-library service: the COM class the board creates, answering the board's calls from
// a small library file of our own format.
//
// Scripted for tests through the environment:
//   MUSICLIBRARY_STANDIN_FILE  the library file (UTF-8, one row a line, fields separated by tabs, "#" comments):
//       busy <n>                          Open answers "busy" n times (per object) before it opens
//       fail open                         Open fails
//       folder <path>                     a music folder, in the order GetFolders gives them
//       track <folder> <prop>=<value>...  a track row of the folder (QueryTracks)
//       group <folder> <kind> <prop>=<value>...  a group row; kind 101 albums, 110 artists, 111 genres
//       member <group key> <prop>=<value>...     a member row of the group (199 names the track's key)
//     A field "<prop>!" makes reading that property fail. A missing property reads as the service's empty
//     value. "\t", "\n" and "\\" in a value stand for a tab, a line feed and a backslash; any other
//     backslash is itself (paths stay readable).
//   MUSICLIBRARY_STANDIN_LOG   file that receives one UTF-8 line per query (not per row read)
#include "standins/common/StandinLog.h"
#include "framework/ComServer.h"
#include "contracts/musiclibrary/MusicLibraryService.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr wchar_t kLogVariable[] = L"MUSICLIBRARY_STANDIN_LOG";
constexpr int kEntryColumn = 1; // the property of the folder entry row that holds the group query's key
// Joins a folder and a group kind into one key. Windows does not allow this control character in
// file names, so it cannot be mistaken for part of the path.
constexpr wchar_t kKeySeparator = L'\x1F';

// One row of any kind. A property may stand in both lists; GetString then lets the failure win.
struct Row {
    std::vector<std::pair<int, std::wstring>> values;
    std::vector<int> failing;

    // The first entry wins if a property is listed twice. Null means the property is missing,
    // which differs from a field such as "5=", found with an empty value. The pointer is good only
    // while the row is unchanged.
    const std::wstring* Find(int property) const
    {
        for (const auto& v : values) {
            if (v.first == property) {
                return &v.second;
            }
        }
        return nullptr;
    }
};

// Filled by one LoadLibraryFile call; after that only the busy count changes. Query results point
// straight at the rows in these containers, so rows must not be added or removed while results are
// in use.
struct Library {
    int busy = 0;
    bool failOpen = false;
    std::vector<std::wstring> folders;
    std::map<std::wstring, std::vector<Row>> tracks;            // by folder
    std::map<std::wstring, std::vector<Row>> groups;            // by folder + separator + kind
    std::unordered_map<std::wstring, std::vector<Row>> members; // by group key
};

// Keeps empty fields, and a line without tabs gives one field, so the caller can read field 0
// without checking. A line of a, tab, tab, b gives "a", "" and "b".
std::vector<std::wstring> SplitTabs(const std::wstring& line)
{
    std::vector<std::wstring> fields;
    size_t start = 0;
    for (;;) {
        size_t tab = line.find(L'\t', start);
        fields.push_back(line.substr(start, tab == std::wstring::npos ? std::wstring::npos : tab - start));
        if (tab == std::wstring::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// Runs after the line has been split, so an escaped tab cannot break a field in two. A folder such
// as C:\temp has to be written C:\\temp, because \t would become a tab; C:\Music needs no
// doubling. A backslash at the very end is kept.
std::wstring Unescape(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        wchar_t next = i + 1 < text.size() ? text[i + 1] : 0;
        if (text[i] == L'\\' && (next == L't' || next == L'n' || next == L'\\')) {
            out += next == L't' ? L'\t' : next == L'n' ? L'\n' : L'\\';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Reads the fields from index first on, after the row type and its keys. "5=a=b" gives property 5
// the value "a=b", as only the first equals sign splits. "7!" marks property 7 as failing; _wtoi
// stops at the exclamation mark. "5=Hey!" is an ordinary value, since the equals sign is looked
// for first. Fields of neither form are skipped.
Row ParseRow(const std::vector<std::wstring>& fields, size_t first)
{
    Row row;
    for (size_t i = first; i < fields.size(); ++i) {
        const std::wstring& f = fields[i];
        size_t eq = f.find(L'=');
        if (eq == std::wstring::npos) {
            if (!f.empty() && f.back() == L'!') {
                row.failing.push_back(_wtoi(f.c_str()));
            }
            continue;
        }
        row.values.emplace_back(_wtoi(f.substr(0, eq).c_str()), Unescape(f.substr(eq + 1)));
    }
    return row;
}

bool ReadFileText(const std::wstring& path, std::wstring& text)
{
    // Sharing for writing lets the open succeed while another process still has the file open for
    // writing.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
        bytes.append(buffer, read);
    }
    ::CloseHandle(file);
    // Converted only once all bytes are together, because a UTF-8 character may straddle two
    // buffer reads.
    text = standin::Wide(bytes);
    return true;
}

// Returns false only when the path is empty or the file cannot be opened. Rows of an unknown type
// or with too few fields are passed over silently. Rows with the same key add up in file order,
// while a second busy row replaces the first.
bool LoadLibraryFile(const std::wstring& path, Library& library)
{
    std::wstring text;
    if (path.empty() || !ReadFileText(path, text)) {
        return false;
    }
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(L'\n', start);
        std::wstring line = text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        // Moved on before the line is examined, so the continue for blank and comment lines cannot
        // loop on the same line.
        start = end == std::wstring::npos ? text.size() : end + 1;
        // In a file with CRLF line ends the carriage return would otherwise become part of the
        // last field.
        if (!line.empty() && line.back() == L'\r') {
            line.pop_back();
        }
        if (line.empty() || line[0] == L'#') {
            continue;
        }
        std::vector<std::wstring> f = SplitTabs(line);
        if (f[0] == L"busy" && f.size() > 1) {
            library.busy = _wtoi(f[1].c_str());
        } else if (f[0] == L"fail" && f.size() > 1 && f[1] == L"open") {
            library.failOpen = true;
        } else if (f[0] == L"folder" && f.size() > 1) {
            library.folders.push_back(Unescape(f[1]));
        } else if (f[0] == L"track" && f.size() > 1) {
            library.tracks[Unescape(f[1])].push_back(ParseRow(f, 2));
        } else if (f[0] == L"group" && f.size() > 2) {
            // This key must be put together just as FindFolderEntry does it, since QueryGroups
            // looks it up whole. The kind is kept as text, so it must match the quoted filter text
            // exactly.
            library.groups[Unescape(f[1]) + kKeySeparator + f[2]].push_back(ParseRow(f, 3));
        } else if (f[0] == L"member" && f.size() > 1) {
            library.members[Unescape(f[1])].push_back(ParseRow(f, 2));
        }
    }
    return true;
}

// True only when the whole text is a number: "12" passes, "12a" does not. Empty text is refused
// first, because wcstoll would turn it into 0 with nothing left over.
bool ParseInt(const std::wstring& text, long long& value)
{
    if (text.empty()) {
        return false;
    }
    wchar_t* end = nullptr;
    value = wcstoll(text.c_str(), &end, 10);
    return end && *end == 0;
}

// The service's own order: by the listed properties, numerically where both values are numbers.
void SortRows(std::vector<const Row*>& rows, int count, const int* ids, const int* flags)
{
    // Without a sort list the rows stay in file order.
    if (count <= 0 || !ids) {
        return;
    }
    // Stable, so rows equal in all listed properties also keep their file order. A missing
    // property compares as empty text and so comes before any text when ascending.
    std::stable_sort(rows.begin(), rows.end(), [&](const Row* a, const Row* b) {
        for (int i = 0; i < count; ++i) {
            static const std::wstring kNone;
            const std::wstring* x = a->Find(ids[i]);
            const std::wstring* y = b->Find(ids[i]);
            const std::wstring& s = x ? *x : kNone;
            const std::wstring& t = y ? *y : kNone;
            long long m = 0;
            long long n = 0;
            // "9" sorts before "10" because both are numbers. "9" against "10a" is compared as
            // text, which puts "10a" first.
            int c = (ParseInt(s, m) && ParseInt(t, n)) ? (m < n ? -1 : m > n ? 1 : 0) : s.compare(t);
            if (c != 0) {
                // With no flags every property sorts ascending; otherwise 1 means ascending and
                // any other value descending.
                bool ascending = !flags || flags[i] == 1;
                return ascending ? c < 0 : c > 0;
            }
        }
        return false;
    });
}

std::wstring Text(BSTR s)
{
    return s ? std::wstring(s, ::SysStringLen(s)) : std::wstring();
}

void Log(const std::wstring& line)
{
    standin::AppendLogLine(kLogVariable, line);
}

// Each object has one result set and one cursor: a query fills the rows, then MoveFirst, MoveNext
// and GetString walk them, and the next successful query replaces them. To reach a group's
// members, a caller reads the key from the FindFolderEntry row, passes it to QueryGroups for the
// group rows, and calls QueryGroups again with a group's own key.
class CMusicLibraryStandin : public fw::ComObject<CMusicLibraryStandin, IMusicLibraryService> {
public:
    static const fw::QiEntry kQiTable[];

    STDMETHODIMP Open(int mode, int, int) override
    {
        return fw::ComGuard([&]() -> HRESULT {
            // The file is read on the first call only, even if that read fails. Reading it again
            // would also restore the busy count, and a file with a busy row would then never open.
            if (!m_loaded) {
                m_loaded = true;
                m_readable = LoadLibraryFile(standin::EnvValue(L"MUSICLIBRARY_STANDIN_FILE"), m_library);
            }
            // Busy answers come before the failure checks. With "busy 2" and "fail open" in the
            // file, three calls give busy, busy and E_FAIL.
            if (m_library.busy > 0) {
                --m_library.busy;
                Log(L"Open\tbusy");
                return kServiceBusy;
            }
            if (!m_readable || m_library.failOpen || mode != 2) {
                Log(L"Open\tfailed");
                return E_FAIL;
            }
            m_open = true;
            Log(L"Open\tS_OK");
            return S_OK;
        });
    }

    // Needs a successful Open first. The caller frees each string with SysFreeString and the array
    // with CoTaskMemFree.
    STDMETHODIMP GetFolders(int* count, BSTR** folders) override
    {
        if (!count || !folders) {
            return E_POINTER;
        }
        *count = 0;
        *folders = nullptr;
        if (!m_open) {
            return E_UNEXPECTED;
        }
        size_t n = m_library.folders.size();
        // Room for at least one entry, so an empty library gives a count of 0 with a non-null
        // array.
        BSTR* array = static_cast<BSTR*>(::CoTaskMemAlloc(sizeof(BSTR) * (n ? n : 1)));
        if (!array) {
            return E_OUTOFMEMORY;
        }
        for (size_t i = 0; i < n; ++i) {
            array[i] = ::SysAllocString(m_library.folders[i].c_str());
        }
        *count = int(n);
        *folders = array;
        Log(L"GetFolders\t" + std::to_wstring(n));
        return S_OK;
    }

    // Serves two queries. With no ids, the key is the one from FindFolderEntry and the result is
    // the group rows. With the single id kPropMemberRelation, the key is a group's key and the
    // result is its member rows. Any other combination is refused, and a refused call leaves the
    // previous rows in place.
    STDMETHODIMP QueryGroups(BSTR key, int idCount, int* ids, BSTR, int, int, int, int, int*, int sortCount,
                             int* sortIds, int* sortFlags, int* unused, int* rows) override
    {
        return fw::ComGuard([&]() -> HRESULT {
            if (rows) {
                *rows = 0;
            }
            if (unused) {
                *unused = 0;
            }
            std::wstring k = Text(key);
            std::vector<const Row*> result;
            if (idCount == 0) {
                auto it = m_library.groups.find(k);
                // A key without the separator cannot have come from FindFolderEntry and is an
                // error. A well-formed key with no groups behind it succeeds with zero rows.
                if (k.find(kKeySeparator) == std::wstring::npos) {
                    Log(L"QueryGroups\tunknown");
                    return E_INVALIDARG;
                }
                if (it != m_library.groups.end()) {
                    for (const Row& r : it->second) {
                        result.push_back(&r);
                    }
                }
            } else if (idCount == 1 && ids && ids[0] == kPropMemberRelation) {
                // An unknown group key is not an error either; it gives zero rows.
                auto it = m_library.members.find(k);
                if (it != m_library.members.end()) {
                    for (const Row& r : it->second) {
                        result.push_back(&r);
                    }
                }
            } else {
                return E_INVALIDARG;
            }
            SortRows(result, sortCount, sortIds, sortFlags);
            SetRows(std::move(result));
            if (rows) {
                *rows = int(m_rows.size());
            }
            // Only the group form is logged, with the kind cut from the key and the row count,
            // such as kind 101 with 3 rows. The folder is left out of the line.
            if (idCount == 0) {
                Log(L"QueryGroups\t" + k.substr(k.find(kKeySeparator) + 1) + L"\t" + std::to_wstring(m_rows.size()));
            }
            return S_OK;
        });
    }

    // Answers with a single made-up row whose one property holds the key for QueryGroups, and
    // tells the caller in column which property that is. The folder is not looked up here, so an
    // unknown one succeeds and shows up later as a query with no groups.
    STDMETHODIMP FindFolderEntry(BSTR folder, BSTR filter, int, int, int, int, int* column, int, int, int, int,
                                 int* unused1, int* unused2) override
    {
        return fw::ComGuard([&]() -> HRESULT {
            if (!column) {
                return E_POINTER;
            }
            // The filter names the kind of group: 223 = "101".
            std::wstring f = Text(filter);
            size_t open = f.find(L'"');
            // If the first quote is missing, close becomes npos too, so the check below covers
            // both quotes.
            size_t close = open == std::wstring::npos ? open : f.find(L'"', open + 1);
            if (f.compare(0, 3, L"223") != 0 || close == std::wstring::npos) {
                Log(L"FindFolderEntry\tbad filter");
                return E_INVALIDARG;
            }
            // In 223 = "101" the quotes stand at positions 6 and 10, so three characters are taken
            // from position 7: 101.
            std::wstring kind = f.substr(open + 1, close - open - 1);
            // Kept in a member because the result rows only point at it and are read after this
            // call returns.
            m_entry = Row();
            m_entry.values.emplace_back(kEntryColumn, Text(folder) + kKeySeparator + kind);
            *column = kEntryColumn;
            SetRows({&m_entry});
            Log(L"FindFolderEntry\t" + Text(folder) + L"\t" + kind);
            return S_OK;
        });
    }

    // Unlike QueryGroups, a folder without rows is an error here: only track rows create an entry,
    // so a folder listed in the file but given no tracks gets E_INVALIDARG.
    STDMETHODIMP QueryTracks(BSTR folder, int, int, int, int, int, int, int*, int sortCount, int* sortIds,
                             int* sortFlags, int, int*, int* rows) override
    {
        return fw::ComGuard([&]() -> HRESULT {
            if (rows) {
                *rows = 0;
            }
            auto it = m_library.tracks.find(Text(folder));
            if (!m_open || it == m_library.tracks.end()) {
                Log(L"QueryTracks\t" + Text(folder) + L"\tunknown");
                return E_INVALIDARG;
            }
            std::vector<const Row*> result;
            result.reserve(it->second.size());
            for (const Row& r : it->second) {
                result.push_back(&r);
            }
            SortRows(result, sortCount, sortIds, sortFlags);
            SetRows(std::move(result));
            if (rows) {
                *rows = int(m_rows.size());
            }
            Log(L"QueryTracks\t" + Text(folder) + L"\t" + std::to_wstring(m_rows.size()));
            return S_OK;
        });
    }

    STDMETHODIMP MoveFirst() override
    {
        m_at = 0;
        return m_rows.empty() ? kServiceEndOfRows : S_OK;
    }

    // The position stops at the row count, so calls past the end keep answering end of rows. With
    // two rows, MoveFirst and the first MoveNext give S_OK and the second MoveNext gives the end.
    STDMETHODIMP MoveNext() override
    {
        if (m_at < m_rows.size()) {
            ++m_at;
        }
        return m_at < m_rows.size() ? S_OK : kServiceEndOfRows;
    }

    // Requires a current row, so calling it straight after a query without MoveFirst gives
    // E_UNEXPECTED. The caller owns the returned string.
    STDMETHODIMP GetString(int property, int, int* unused, BSTR* value) override
    {
        if (!value) {
            return E_POINTER;
        }
        *value = nullptr;
        if (unused) {
            *unused = 0;
        }
        if (m_at >= m_rows.size()) {
            return E_UNEXPECTED;
        }
        const Row& row = *m_rows[m_at];
        // Checked before the value, so a property that has both a value and a failure mark fails.
        if (std::find(row.failing.begin(), row.failing.end(), property) != row.failing.end()) {
            return E_FAIL;
        }
        const std::wstring* v = row.Find(property);
        // A missing property answers kServiceNoValue with a null string, whereas one present but
        // empty gives S_OK and an empty string.
        if (!v) {
            return kServiceNoValue;
        }
        *value = ::SysAllocStringLen(v->data(), UINT(v->size()));
        return *value ? S_OK : E_OUTOFMEMORY;
    }

    // These fill the remaining slots of the interface, without which the class would stay
    // abstract.
    STDMETHODIMP Unused4() override { return E_NOTIMPL; }
    STDMETHODIMP Unused5() override { return E_NOTIMPL; }
    STDMETHODIMP Unused6() override { return E_NOTIMPL; }
    STDMETHODIMP Unused7() override { return E_NOTIMPL; }
    STDMETHODIMP Unused8() override { return E_NOTIMPL; }
    STDMETHODIMP Unused9() override { return E_NOTIMPL; }
    STDMETHODIMP Unused10() override { return E_NOTIMPL; }
    STDMETHODIMP Unused12() override { return E_NOTIMPL; }
    STDMETHODIMP Unused13() override { return E_NOTIMPL; }
    STDMETHODIMP Unused14() override { return E_NOTIMPL; }
    STDMETHODIMP Unused15() override { return E_NOTIMPL; }
    STDMETHODIMP Unused16() override { return E_NOTIMPL; }
    STDMETHODIMP Unused17() override { return E_NOTIMPL; }
    STDMETHODIMP Unused18() override { return E_NOTIMPL; }
    STDMETHODIMP Unused19() override { return E_NOTIMPL; }
    STDMETHODIMP Unused21() override { return E_NOTIMPL; }
    STDMETHODIMP Unused24() override { return E_NOTIMPL; }
    STDMETHODIMP Unused27() override { return E_NOTIMPL; }
    STDMETHODIMP Unused28() override { return E_NOTIMPL; }
    STDMETHODIMP Unused29() override { return E_NOTIMPL; }

private:
    // Takes pointers, not copies, so the rows must belong to m_library or m_entry.
    void SetRows(std::vector<const Row*> rows)
    {
        m_rows = std::move(rows);
        m_at = m_rows.size(); // no current row before MoveFirst
    }

    Library m_library;
    bool m_loaded = false;
    // Result of the one load attempt, remembered so that later Open calls give the same answer.
    bool m_readable = false;
    // Set by the first successful Open; no method clears it again.
    bool m_open = false;
    Row m_entry;
    std::vector<const Row*> m_rows;
    size_t m_at = 0;
};

const fw::QiEntry CMusicLibraryStandin::kQiTable[] = {
    FW_QI_ENTRY(CMusicLibraryStandin, IMusicLibraryService, IID_IMusicLibraryService), FW_QI_END};

// Each object created here starts with its own unread library, busy count and cursor.
HRESULT CreateStandin(REFIID iid, void** out)
{
    return fw::CreateComInstance<CMusicLibraryStandin>(iid, out);
}

const fw::ComClassEntry kClasses[] = {
    {&CLSID_MusicLibraryService, nullptr, L"Both", CreateStandin, L"Music library service (stand-in)"}};

} // namespace

FW_COM_SERVER_EXPORTS(fw::ComClassTable(kClasses))
