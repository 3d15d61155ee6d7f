#include "DataFileCommands.h"

#include "base/DataFolders.h"
#include "base/FileUtil.h"
#include "base/NamedMutexGuard.h"
#include "base/PathInsideFolder.h"
#include "base/XmlDoc.h"
#include "framework/Handles.h"
#include "framework/Trace.h"

#include <deque>
#include <mutex>
#include <utility>
#include <vector>

namespace {

constexpr const wchar_t* kContext = L"datafile";

// What the trace calls a save or change: "saveXMLFile RSS:list.xml".
std::wstring CommandName(const wchar_t* command, const std::wstring& file)
{
    return std::wstring(command) + L" " + file;
}

// Every save or change that is dropped says so in the one form the trace readers know.
void TraceNotWritten(const std::wstring& name, const std::wstring& reason)
{
    fw::Trace(kContext, name + L" not written: " + reason);
}

// Another process that keeps a per-file mutex must not hang the board: the user-interface thread waits only
// this long, and the worker, which takes over what could not wait, up to the bound below.
const DWORD kUiFileLockWaitMs = 200;
const DWORD kDeferredFileLockWaitMs = 30000;
// The worker's wait is cut into steps so that a stop is seen.
const DWORD kDeferredStepMs = 100;
const DWORD kWorkerStopWaitMs = 5000;
// Saves and changes that may wait at once; a movie that sends more while a file stays locked loses the rest,
// each traced.
const size_t kMaxDeferred = 64;

void ReplaceAll(std::wstring& text, wchar_t from, wchar_t to)
{
    for (wchar_t& c : text) {
        if (c == from) {
            c = to;
        }
    }
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// Mutex names are paths with "/" for "\", without leading blanks and slashes.
std::wstring FileMutexName(std::wstring name)
{
    ReplaceAll(name, L'\\', L'/');
    size_t first = name.find_first_not_of(L" /");
    return first == std::wstring::npos ? std::wstring() : name.substr(first);
}

// Loads the movie's document. A text above the parser's limit for texts goes through a file (the
// temporary file of the save, which the saved document then replaces): the parser takes a file of that size.
HRESULT LoadDocument(CXmlDoc& doc, const std::wstring& text, const std::wstring& temp)
{
    if (text.size() <= kXmlTextLoadLimit) {
        return doc.LoadXml(text);
    }
    if (!WriteUtf8File(temp, text)) {
        fw::Trace(kContext, L"a document of " + std::to_wstring(text.size()) +
                                L" characters was not written for the parser: it holds a broken surrogate pair or "
                                L"the disk refused it");
        return E_FAIL;
    }
    return doc.LoadFile(temp);
}

const wchar_t* LockRefusal(MutexWaitResult result)
{
    return result == MutexWaitResult::kTimedOut ? L"its mutex was not free within the bound"
                                                : L"its mutex could not be had";
}

} // namespace

// A save or change of one file, carried out under its mutex on the user-interface thread or on the worker.
struct CDataFileCommands::FileJob {
    enum class Kind { kSave, kModify };
    Kind kind = Kind::kSave;
    std::wstring name;  // for the trace: "saveXMLFile RSS:list.xml"
    std::wstring path;  // inside the module's folder
    std::wstring mutex; // the name other programs honour
    std::wstring text;  // kSave: the document
    // kModify: every data item with both a path and a value, with its index among the items.
    struct Change {
        long index = 0;
        std::wstring xpath;
        std::wstring value;
    };
    std::vector<Change> changes;

    // With the mutex held. Writes only a whole new file; the user's file stays when anything fails.
    void Run() const
    {
        if (kind == Kind::kSave) {
            Save();
        } else {
            Modify();
        }
    }

private:
    void Save() const
    {
        CXmlDoc doc;
        bool parsed = false;
        bool saved = SUCCEEDED(doc.Create(XmlDocOptions{false, true, true})) &&
                     ReplaceFileSafely(path, L"sav", [&](const std::wstring& temp) {
                         parsed = SUCCEEDED(LoadDocument(doc, text, temp));
                         return parsed && SUCCEEDED(doc.Save(temp)) && RewriteFileTrimmed(temp, L"\n", L"");
                     });
        if (!parsed) {
            // The parser's reason is in the trace before this line; the user's file is left as it was.
            TraceNotWritten(name, L"the document of " + std::to_wstring(text.size()) + L" characters does not load");
        } else if (!saved) {
            TraceNotWritten(name, L"the safe replace failed");
        }
    }

    void Modify() const
    {
        CXmlDoc doc;
        if (FAILED(doc.Create()) || FAILED(doc.LoadFile(path))) {
            TraceNotWritten(name, L"the file does not load");
            return;
        }
        for (const Change& change : changes) {
            fw::ComPtr<IXMLDOMNode> target;
            if (SelectXmlNode(doc.Get(), change.xpath, target) == S_OK && target) {
                fw::TraceIfFailed(SetXmlNodeText(target.Get(), change.value), kContext,
                                  L"modifyXMLFile of " + change.xpath);
            } else {
                // An item that names no node is skipped; the trace says which.
                fw::Trace(kContext, name + L": item " + std::to_wstring(change.index) + L" names no node");
            }
        }
        if (!ReplaceFileSafely(path, L"sav", [&](const std::wstring& temp) { return SUCCEEDED(doc.Save(temp)); })) {
            TraceNotWritten(name, L"the safe replace failed");
        }
    }
};

// The jobs waiting for the worker, in order; shared with it, so that a worker that outlives its stop wait
// still finds them.
struct CDataFileCommands::Deferred {
    mutable std::mutex lock;
    std::deque<FileJob> jobs;
    // The worker takes jobs until the queue is empty; set while it does.
    bool draining = false;

    size_t Count() const
    {
        std::lock_guard<std::mutex> guard(lock);
        return jobs.size();
    }

    // Worker thread: each job in turn, as soon as its mutex is free, within the bound.
    void Drain(const StopFlag& stop)
    {
        fw::ScopedCoInit com;
        for (;;) {
            FileJob job;
            {
                std::lock_guard<std::mutex> guard(lock);
                if (jobs.empty()) {
                    draining = false;
                    return;
                }
                if (stop || FAILED(com.Result())) {
                    DropAll(stop ? L"the board closed while its mutex was held" : L"no XML service");
                    return;
                }
                job = jobs.front();
            }
            RunWhenFree(job, stop);
            std::lock_guard<std::mutex> guard(lock);
            jobs.pop_front();
        }
    }

    // With the lock held: every job still waiting is lost, each traced, and no worker drains them.
    void DropAll(const wchar_t* why)
    {
        for (const FileJob& left : jobs) {
            TraceNotWritten(left.name, why);
        }
        jobs.clear();
        draining = false;
    }

    static void RunWhenFree(const FileJob& job, const StopFlag& stop)
    {
        // The whole wait is one named-mutex wait made of short tries, bounded as any other.
        const DWORD bound = NamedMutexBound(kDeferredFileLockWaitMs);
        const DWORD start = ::GetTickCount();
        for (;;) {
            CNamedMutexGuard held(job.mutex, kDeferredStepMs);
            if (held.Held()) {
                job.Run();
                fw::Trace(kContext, job.name + L" carried out once its mutex was free");
                return;
            }
            const DWORD waited = ::GetTickCount() - start;
            if (held.Result() != MutexWaitResult::kTimedOut || waited >= bound || stop) {
                TraceNotWritten(job.name, stop ? std::wstring(L"the board closed while its mutex was held")
                                               : LockRefusal(held.Result()) + std::wstring(L" (waited ") +
                                                     std::to_wstring(waited) + L" ms)");
                return;
            }
        }
    }
};

CDataFileCommands::CDataFileCommands(IModuleHost& host) : m_host(host), m_deferred(std::make_shared<Deferred>()) {}

CDataFileCommands::~CDataFileCommands()
{
    if (!m_worker.StopOrAbandon(kWorkerStopWaitMs)) {
        fw::Trace(kContext, L"the data-file worker did not end within the wait; left to end on its own");
    }
}

size_t CDataFileCommands::DeferredCount() const
{
    return m_deferred->Count();
}

void CDataFileCommands::Submit(FileJob job)
{
    {
        std::lock_guard<std::mutex> guard(m_deferred->lock);
        if (!m_deferred->jobs.empty()) {
            // Behind what already waits, so that the files change in the order the movie asked.
            if (m_deferred->jobs.size() >= kMaxDeferred) {
                TraceNotWritten(job.name, L"too many saves wait for their mutex");
                return;
            }
            fw::Trace(kContext, job.name + L" waits behind earlier saves whose mutex is held");
            m_deferred->jobs.push_back(std::move(job));
            return;
        }
    }
    MutexWaitResult result;
    {
        CNamedMutexGuard lock(job.mutex, kUiFileLockWaitMs);
        result = lock.Result();
        if (lock.Held()) {
            job.Run();
            return;
        }
    }
    if (result != MutexWaitResult::kTimedOut) {
        TraceNotWritten(job.name, LockRefusal(result));
        return;
    }
    fw::Trace(kContext, job.name + L" waits: its mutex is held elsewhere; it is written when the mutex is free");
    {
        std::lock_guard<std::mutex> guard(m_deferred->lock);
        m_deferred->jobs.push_back(std::move(job));
    }
    StartDeferred();
}

void CDataFileCommands::StartDeferred()
{
    std::shared_ptr<Deferred> deferred = m_deferred;
    {
        std::lock_guard<std::mutex> guard(deferred->lock);
        if (deferred->draining || deferred->jobs.empty()) {
            return;
        }
        deferred->draining = true;
    }
    // A worker that has just emptied the queue is ending: wait for it before the next starts.
    m_worker.StopOrAbandon(kWorkerStopWaitMs);
    if (!m_worker.Start(L"DataFileWorker", [deferred](const StopFlag& stop) { deferred->Drain(stop); })) {
        std::lock_guard<std::mutex> guard(deferred->lock);
        deferred->DropAll(L"the data-file worker did not start");
    }
}

void CDataFileCommands::SaveXmlFile(const std::wstring& command, const std::wstring& args)
{
    std::wstring rest = command.substr(kSavePrefixLength);
    std::wstring module = rest;
    std::wstring file = L"\\data.xml";
    size_t colon = rest.find(L':');
    if (colon != std::wstring::npos) {
        module = rest.substr(0, colon);
        file = rest.substr(colon + 1);
    }
    const std::wstring name = CommandName(L"saveXMLFile", rest);
    std::wstring folder = GetModuleDataFolder(true, module);
    std::wstring path = HasParentOrStreamPart(file) ? std::wstring() : PathInsideFolder(folder + L"\\" + file, folder);
    if (path.empty()) {
        TraceNotWritten(name, L"no module folder, or a file name that leaves it");
        return;
    }
    FileJob job;
    job.kind = FileJob::Kind::kSave;
    job.name = name;
    job.path = path;
    job.mutex = FileMutexName(module + L"/" + file);
    job.text = args;
    Submit(std::move(job));
}

void CDataFileCommands::ModifyXmlFile(IXMLDOMNode* arg)
{
    std::wstring module;
    const wchar_t* kCommand = L"modifyXMLFile";
    if (!SelectXmlText(arg, L"./module/text()", module)) {
        TraceNotWritten(CommandName(kCommand, std::wstring()), L"no module named");
        return;
    }
    std::wstring folder = GetModuleDataFolder(true, module);
    if (folder.empty()) {
        TraceNotWritten(CommandName(kCommand, module), L"no module folder");
        return;
    }
    std::wstring file;
    std::wstring named = folder + L"\\data.xml";
    if (SelectXmlText(arg, L"./file/text()", file)) {
        named = folder + L"\\" + file;
    }
    const std::wstring path = HasParentOrStreamPart(file) ? std::wstring() : PathInsideFolder(named, folder);
    if (path.empty()) {
        TraceNotWritten(CommandName(kCommand, named), L"the file lies outside its module folder");
        return;
    }
    fw::ComPtr<IXMLDOMNodeList> items;
    if (FAILED(SelectXmlNodes(arg, L"./data", items))) {
        TraceNotWritten(CommandName(kCommand, path), L"the request does not select its data");
        return;
    }
    FileJob job;
    job.kind = FileJob::Kind::kModify;
    job.name = CommandName(kCommand, path);
    job.path = path;
    // Other programs name the lock after the path as it was given.
    job.mutex = FileMutexName(named);
    long count = 0;
    if (items && SUCCEEDED(items->get_length(&count))) {
        for (long i = 0; i < count; ++i) {
            fw::ComPtr<IXMLDOMNode> item;
            fw::ComPtr<IXMLDOMNode> where;
            fw::ComPtr<IXMLDOMNode> value;
            FileJob::Change change;
            change.index = i;
            if (items->get_item(i, item.Put()) == S_OK && SelectXmlNode(item.Get(), L"./path", where) == S_OK &&
                SelectXmlNode(item.Get(), L"./value", value) == S_OK &&
                SUCCEEDED(GetXmlNodeText(where.Get(), change.xpath)) &&
                SUCCEEDED(GetXmlNodeText(value.Get(), change.value))) {
                job.changes.push_back(std::move(change));
            }
        }
    }
    Submit(std::move(job));
}

bool CDataFileCommands::RestoreSetting(const std::wstring& target, IXMLDOMNode* arg)
{
    std::wstring folder;
    if (!SelectXmlText(arg, L"./folder/text()", folder)) {
        return true;
    }
    ReplaceAll(folder, L'/', L'\\');
    if (!folder.empty() && folder.back() == L'\\') {
        folder.pop_back();
    }
    bool ok = RestoreDataFile(folder + L"\\data.xml");
    ReplyRestored(target, arg, L"onSettingRestored", ok);
    // A second restore of one folder means that the restored file did not help either.
    if (!ok || folder == m_lastSettingFolder) {
        return false;
    }
    m_lastSettingFolder = folder;
    return true;
}

bool CDataFileCommands::RestoreLocale(const std::wstring& target, IXMLDOMNode* arg)
{
    std::wstring folder;
    if (!SelectXmlText(arg, L"./folder/text()", folder)) {
        return true;
    }
    ReplaceAll(folder, L'/', L'\\');
    if (StartsWith(folder, L".\\")) {
        folder.erase(0, 2);
    }
    std::wstring common;
    if (!GetCommonModulesFolder(common)) {
        return true;
    }
    bool ok = true;
    bool found = false;
    WIN32_FIND_DATAW data = {};
    fw::UniqueFind find(::FindFirstFileW((common + L"\\" + folder + L"\\locale\\*.xml").c_str(), &data));
    if (find) {
        do {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                continue;
            }
            found = true;
            if (!RestoreDataFile(folder + L"\\locale\\" + data.cFileName)) {
                ok = false;
            }
        } while (::FindNextFileW(find.get(), &data));
    }
    ok = ok && found;
    ReplyRestored(target, arg, L"onLocaleRestored", ok);
    if (!ok || folder == m_lastLocaleFolder) {
        return false;
    }
    m_lastLocaleFolder = folder;
    return true;
}

void CDataFileCommands::ReplyRestored(const std::wstring& target, IXMLDOMNode* arg, const wchar_t* label, bool ok)
{
    const wchar_t* result = ok ? L"true" : L"false";
    m_host.CallFlash(target, label, result);
    fw::ComPtr<IXMLDOMNodeList> paths;
    long count = 0;
    if (SelectXmlNodes(arg, L"./path/text()", paths) != S_OK || !paths || FAILED(paths->get_length(&count))) {
        return;
    }
    for (long i = 0; i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> path;
        std::wstring other;
        if (paths->get_item(i, path.Put()) == S_OK && SUCCEEDED(GetXmlNodeText(path.Get(), other))) {
            m_host.CallFlash(other, label, result);
        }
    }
}

bool CDataFileCommands::RestoreDataFile(const std::wstring& relativePath)
{
    std::wstring relative = relativePath;
    ReplaceAll(relative, L'/', L'\\');
    if (StartsWith(relative, L".\\")) {
        relative.erase(0, 2);
    }
    if (StartsWith(relative, L"\\")) {
        relative.erase(0, 1);
    }
    size_t slash = relative.rfind(L'\\');
    auto refuse = [&relative](const wchar_t* reason) {
        fw::Trace(kContext, L"restore of " + relative + L" failed: " + reason);
        return false;
    };
    if (slash == std::wstring::npos || slash == 0) {
        return refuse(L"no module folder named");
    }
    std::wstring folder = GetModuleDataFolder(true, relative.substr(0, slash));
    if (folder.empty()) {
        return refuse(L"no user folder for the module");
    }
    std::wstring destination = folder + L"\\" + relative.substr(slash + 1);
    std::wstring common;
    if (!GetCommonModulesFolder(common)) {
        return refuse(L"no common Modules folder");
    }
    std::wstring source = PathInsideFolder(common + L"\\" + relative, common);
    if (source.empty()) {
        return refuse(L"the source lies outside the common Modules folder");
    }
    CXmlDoc check;
    if (FAILED(check.Create(XmlDocOptions{false, true, true})) || FAILED(check.LoadFile(source))) {
        return refuse(L"the installed copy does not load");
    }
    if (!CopyFileReplace(destination, source, 1)) {
        return refuse(L"the copy failed");
    }
    return true;
}
