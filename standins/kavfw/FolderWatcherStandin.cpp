// Stand-in for the folder watcher: the COM class the settings program creates, keeping the registered folders
// in a text file (one folder a line) and logging every call it is told.
//
// Scripted for tests through the environment:
//   KAVFW_STANDIN_STORE  the folder file (UTF-8); default "<all-users application data>\KavFw\folders.txt"
//   KAVFW_STANDIN_LOG    file that receives one UTF-8 line per call: the method, then its string arguments
//                        and results, tab-separated
//   KAVFW_STANDIN_PENDING  the number of status questions answered "pending" before the answer
//   KAVFW_STANDIN_FAIL   "create": the class cannot be made; "<method>": that method fails
#include "standins/common/StandinLog.h"
#include "contracts/kavfw/FolderWatcher.h"
#include "framework/ComServer.h"

#include <shlobj.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kLogVariable[] = L"KAVFW_STANDIN_LOG";

void Log(const std::wstring& line)
{
    standin::AppendLogLine(kLogVariable, line);
}

// A null BSTR is COM's other form of the empty string, so it becomes empty text. The length comes
// from the BSTR itself, which keeps embedded null characters.
std::wstring Text(BSTR text)
{
    return text ? std::wstring(text, ::SysStringLen(text)) : std::wstring();
}

// The comparison is exact and case-sensitive, so one value of the variable fails one method at a
// time. It is looked up at every call.
bool Fails(const wchar_t* method)
{
    return standin::EnvValue(L"KAVFW_STANDIN_FAIL") == method;
}

// Gives an empty path when the application data folder cannot be found. The streams then do not
// open: ReadStore returns no folders and WriteStore writes nothing.
std::wstring StorePath()
{
    std::wstring path = standin::EnvValue(L"KAVFW_STANDIN_STORE");
    if (!path.empty()) {
        return path;
    }
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                                  folder))) {
        return std::wstring();
    }
    // The result of the directory call is ignored because it also reports failure when the
    // directory already exists, the normal case after the first run.
    const std::wstring dir = std::wstring(folder) + L"\\KavFw";
    ::CreateDirectoryW(dir.c_str(), nullptr);
    return dir + L"\\folders.txt";
}

// A missing file reads as an empty list. The order of the lines matters: a folder's position here
// is the index GetFolder takes.
std::vector<std::wstring> ReadStore()
{
    std::vector<std::wstring> folders;
    std::ifstream in(StorePath().c_str(), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode leaves the carriage return of a CRLF file on the line; kept, it would stop
        // the folder from matching the same path in RegisterFolder and UnregisterFolder.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            folders.push_back(standin::Wide(line));
        }
    }
    return folders;
}

// Replaces the whole file, so callers pass the complete list, not just the change.
void WriteStore(const std::vector<std::wstring>& folders)
{
    std::ofstream out(StorePath().c_str(), std::ios::binary | std::ios::trunc);
    for (const std::wstring& folder : folders) {
        out << standin::Utf8(folder) << "\n";
    }
}

class CFolderWatcherStandin : public fw::ComObject<CFolderWatcherStandin, IFolderWatcher> {
public:
    static const fw::QiEntry kQiTable[];

    // _wtoi gives 0 for text that does not start with a number, which means no pending answers.
    // The count belongs to the object, so each new object starts it afresh.
    CFolderWatcherStandin() { m_pending = _wtoi(standin::EnvValue(L"KAVFW_STANDIN_PENDING").c_str()); }

    STDMETHODIMP RegisterFolder(BSTR client, BSTR folder, int flags, int* status) override
    {
        if (status) {
            *status = 0;
        }
        if (Fails(L"RegisterFolder")) {
            Log(L"RegisterFolder\t" + Text(client) + L"\t" + Text(folder) + L"\tfailed");
            return E_FAIL;
        }
        std::vector<std::wstring> folders = ReadStore();
        // Folders are compared exactly: C:\Music and c:\music become two entries. The client is
        // not part of an entry, so a second client registering the same folder gets S_FALSE and
        // the file stays as it was.
        const bool known = std::find(folders.begin(), folders.end(), Text(folder)) != folders.end();
        if (!known) {
            folders.push_back(Text(folder));
            WriteStore(folders);
        }
        Log(L"RegisterFolder\t" + Text(client) + L"\t" + Text(folder) + L"\t" + std::to_wstring(flags) +
            (known ? L"\tknown" : L""));
        return known ? S_FALSE : S_OK;
    }

    STDMETHODIMP UnregisterFolder(BSTR client, BSTR folder, int* status) override
    {
        if (status) {
            *status = 0;
        }
        if (Fails(L"UnregisterFolder")) {
            Log(L"UnregisterFolder\t" + Text(client) + L"\t" + Text(folder) + L"\tfailed");
            return E_FAIL;
        }
        std::vector<std::wstring> folders = ReadStore();
        // Drops every equal entry, whichever client registered it. A folder that is not in the
        // list changes nothing and still yields S_OK.
        folders.erase(std::remove(folders.begin(), folders.end(), Text(folder)), folders.end());
        WriteStore(folders);
        Log(L"UnregisterFolder\t" + Text(client) + L"\t" + Text(folder));
        return S_OK;
    }

    STDMETHODIMP GetStatusCount(int* count, int* status) override
    {
        if (!count || !status) {
            return E_POINTER;
        }
        *count = 0;
        if (Fails(L"GetStatusCount")) {
            Log(L"GetStatusCount\tfailed");
            return E_FAIL;
        }
        // With 2 pending answers, the first two calls return S_OK with a count of 0 and the
        // pending status, and the third returns the real count. A forced failure returns earlier
        // and uses up none of them.
        if (m_pending > 0) {
            --m_pending;
            *status = kFolderWatcherPending;
            Log(L"GetStatusCount\tpending");
            return S_OK;
        }
        *status = 0;
        *count = int(ReadStore().size());
        Log(L"GetStatusCount\t" + std::to_wstring(*count));
        return S_OK;
    }

    // The store is read again at each call, so an index is good only until the list changes: after
    // the folder at 0 is unregistered, the one at 1 is found at 0. The caller frees the returned
    // string with SysFreeString.
    STDMETHODIMP GetFolder(int index, BSTR* folder, BSTR* other, int* number1, int* number2, int* status) override
    {
        if (!folder || !status) {
            return E_POINTER;
        }
        *folder = nullptr;
        if (other) {
            *other = nullptr;
        }
        if (number1) {
            *number1 = 0;
        }
        if (number2) {
            *number2 = 0;
        }
        const std::vector<std::wstring> folders = ReadStore();
        if (index < 0 || size_t(index) >= folders.size()) {
            *status = -1;
            return E_INVALIDARG;
        }
        *status = 0;
        *folder = ::SysAllocString(folders[size_t(index)].c_str());
        Log(L"GetFolder\t" + std::to_wstring(index) + L"\t" + folders[size_t(index)]);
        // The source string is never null, so a null result can only mean that the allocation
        // failed.
        return *folder ? S_OK : E_OUTOFMEMORY;
    }

    // Only logs the call; the store is not consulted, so a folder that was never registered
    // succeeds too.
    STDMETHODIMP RefreshFolder(BSTR client, BSTR folder, int flags, int* status) override
    {
        if (status) {
            *status = 0;
        }
        Log(L"RefreshFolder\t" + Text(client) + L"\t" + Text(folder) + L"\t" + std::to_wstring(flags));
        return S_OK;
    }

    // The folder stays in the store, and in the count, until UnregisterFolder is called.
    STDMETHODIMP PrepareUnregister(BSTR client, BSTR folder, int* status) override
    {
        if (status) {
            *status = 0;
        }
        Log(L"PrepareUnregister\t" + Text(client) + L"\t" + Text(folder));
        return S_OK;
    }

    STDMETHODIMP Unused3() override { return E_NOTIMPL; }
    STDMETHODIMP Unused4() override { return E_NOTIMPL; }
    STDMETHODIMP Unused5() override { return E_NOTIMPL; }
    STDMETHODIMP Unused6() override { return E_NOTIMPL; }
    STDMETHODIMP Unused7() override { return E_NOTIMPL; }
    STDMETHODIMP Unused8() override { return E_NOTIMPL; }

private:
    // Pending answers still to give; zero or a negative value means GetStatusCount answers at
    // once.
    int m_pending = 0;
};

const fw::QiEntry CFolderWatcherStandin::kQiTable[] = {
    FW_QI_ENTRY(CFolderWatcherStandin, IFolderWatcher, IID_IFolderWatcher), FW_QI_END};

// The forced failure comes before any object is made, so the client sees the creation itself fail.
HRESULT CreateStandin(REFIID iid, void** out)
{
    if (Fails(L"create")) {
        Log(L"create\tfailed");
        return E_FAIL;
    }
    return fw::CreateComInstance<CFolderWatcherStandin>(iid, out);
}

const fw::ComClassEntry kClasses[] = {
    {&CLSID_FolderWatcher, nullptr, L"Both", CreateStandin, L"Folder watcher (stand-in)"}};

} // namespace

FW_COM_SERVER_EXPORTS(fw::ComClassTable(kClasses))
