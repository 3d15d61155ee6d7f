/*
 * Loads the engine library and two helper libraries on demand, hands out their entry points by
 * name and writes a trace around the calls. One TraceLogger at a time owns the three libraries and
 * registers itself in g_current, where each TraceScope looks it up. A scope writes the Enter text
 * when it is made and the Exit text when it ends, with the items of a TraceList in between.
 * Failures are thrown as result codes, not returned.
 */
#include "EngineBinding.h"

#include "components/CdResults.h"

#include <atomic>
#include <cstdio>
#include <vector>

namespace cdwriter {
namespace {

std::atomic<TraceLogger*> g_current{nullptr};
// Kept in the entry cache for a name the module does not export, so that it is asked once.
const FARPROC kMissing = reinterpret_cast<FARPROC>(static_cast<INT_PTR>(-1));

std::string FileNameOf(const std::string& path)
{
    size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool FileExists(const std::string& path)
{
    // A directory of that name does not count as the file.
    DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A helper file of the component's folder, else of the system folder: never a search-path lookup.
std::string HelperPath(const std::string& folder, const char* name)
{
    // The name is appended as it is, so the folder must end with a separator.
    std::string beside = folder + name;
    if (FileExists(beside)) {
        return beside;
    }
    char system[MAX_PATH] = {};
    UINT length = ::GetSystemDirectoryA(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return beside;
    }
    return std::string(system) + "\\" + name;
}

} // namespace

void EngineLibrary::SetPath(const std::string& path)
{
    // The old handle is dropped without being freed, so this belongs before Load or after Unload.
    m_path = path.substr(0, MAX_PATH);
    m_module = nullptr;
    m_borrowed = false;
}

bool EngineLibrary::Load(bool reuse)
{
    if (m_module) {
        return false;
    }
    if (reuse) {
        // The lookup goes by file name alone and adds no reference to the module. m_borrowed
        // records this, so that Unload does not free a reference it never took.
        HMODULE loaded = ::GetModuleHandleA(FileNameOf(m_path).c_str());
        if (loaded) {
            m_module = loaded;
            m_borrowed = true;
            return false;
        }
    }
    HMODULE module = ::LoadLibraryA(m_path.c_str());
    if (!module) {
        DWORD error = ::GetLastError();
        // A last error of 0 would turn into a success code, hence the substitute.
        cdres::Throw(static_cast<cdres::Hr>(HRESULT_FROM_WIN32(error ? error : ERROR_MOD_NOT_FOUND)));
    }
    m_module = module;
    m_borrowed = false;
    return true;
}

FARPROC EngineLibrary::GetEntry(const char* name)
{
    if (m_path.empty()) {
        cdres::Throw(E_UNEXPECTED);
    }
    // Null in the cache means "not asked yet", kMissing means "asked and absent". If Load throws,
    // the slot stays null and the next call tries again.
    FARPROC& entry = m_entries[name];
    if (!m_module) {
        Load(false);
    }
    if (!entry) {
        ++m_lookups;
        FARPROC address = ::GetProcAddress(m_module, name);
        entry = address ? address : kMissing;
    }
    return entry == kMissing ? nullptr : entry;
}

void EngineLibrary::Unload()
{
    // The cached addresses point into the module and must not outlive it.
    m_entries.clear();
    if (m_module && !m_borrowed) {
        ::FreeLibrary(m_module);
    }
    m_module = nullptr;
    m_borrowed = false;
}

void TraceSink::VPrintf(const char*, va_list) {}

void TraceSink::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

TraceLogger::TraceLogger(const std::string& componentFolder)
{
    char found[MAX_PATH] = {};
    DWORD length = ::SearchPathA(componentFolder.c_str(), "PrimoSDK.dll", nullptr, MAX_PATH, found, nullptr);
    if (length == 0 || length >= MAX_PATH) {
        cdres::Throw(E_UNEXPECTED);
    }
    TraceLogger* expected = nullptr;
    // Claimed only after the engine file was found: the destructor does not run for a constructor
    // that throws, so an earlier claim would block later loggers.
    if (!g_current.compare_exchange_strong(expected, this)) {
        cdres::Throw(E_UNEXPECTED);
    }
    m_engine.SetPath(found);
    m_vxBlock.SetPath(HelperPath(componentFolder, "VxBlock.dll"));
    m_xpBlock.SetPath(HelperPath(componentFolder, "XpBlock.dll"));
}

TraceLogger::~TraceLogger()
{
    TraceLogger* self = this;
    // Clears the slot only if it still holds this logger.
    g_current.compare_exchange_strong(self, nullptr);
    m_xpBlock.Unload();
    m_vxBlock.Unload();
    m_engine.Unload();
}

TraceLogger* TraceLogger::Current()
{
    return g_current.load();
}

void TraceLogger::Enter(const char* name)
{
    Printf("[%s] %s (Enter) || ", TraceTimeStamp().c_str(), name);
}

void TraceLogger::Exit(const char* name)
{
    Printf("%s (Exit) [%s]\n\n", name, TraceTimeStamp().c_str());
}

void TraceLogger::CheckEntry(const char*, FARPROC address)
{
    if (!address) {
        cdres::Throw(E_UNEXPECTED);
    }
}

EngineLibrary& TraceLogger::LibraryFor(const char* name)
{
    std::string entry = name;
    if (entry == "LockUnlockCd") {
        return m_vxBlock;
    }
    if (entry == "XpWriteBlock") {
        return m_xpBlock;
    }
    return m_engine;
}

bool TraceLogger::LoadEngine()
{
    // False means the module was already there or is borrowed, not that loading failed; a failure
    // throws.
    return m_engine.Load(true);
}

void TraceLogger::UnloadAll()
{
    m_xpBlock.Unload();
    m_vxBlock.Unload();
    m_engine.Unload();
}

bool TraceLogger::IsEntryAvailable(const char* name)
{
    // Asking loads the library if needed, so this can throw when the file cannot be loaded.
    return LibraryFor(name).GetEntry(name) != nullptr;
}

// The pointer is kept for the destructor, so the logger must outlive its scopes.
TraceScope::TraceScope(const char* name) : m_name(name), m_logger(TraceLogger::Current())
{
    if (!m_logger) {
        cdres::Throw(E_UNEXPECTED);
    }
    m_logger->Enter(m_name);
}

TraceScope::~TraceScope()
{
    m_logger->Exit(m_name);
}

void TraceScope::Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    m_logger->VPrintf(format, args);
    va_end(args);
}

void TraceList::Item(const std::string& text)
{
    // The text goes through "%s" so that percent signs in it are not read as a format. Items "a"
    // and "b" give "a, b".
    m_scope.Printf("%s%s", m_first ? "" : ", ", text.c_str());
    m_first = false;
}

void TraceList::Raw(const std::string& text)
{
    m_scope.Printf("%s", text.c_str());
    m_first = false;
}

void TraceList::Close()
{
    // A second call writes nothing, and a nested list leaves the separator to the outer one.
    if (m_closed) {
        return;
    }
    m_closed = true;
    if (!m_nested) {
        m_scope.Printf(" || ");
    }
}

std::string TraceTimeStamp()
{
    SYSTEMTIME t = {};
    ::GetLocalTime(&t);
    char text[40];
    // Milliseconds are padded to four digits: 7 is written as .0007.
    std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d.%04d", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond, t.wMilliseconds);
    return text;
}

} // namespace cdwriter
