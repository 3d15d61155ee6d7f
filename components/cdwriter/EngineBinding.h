#pragma once
// The recording engine bound at run time: its three files (the engine and the two medium-lock helpers of
// older releases), their entry points fetched by name once each, and the trace that every engine call writes.
// One trace logger per process; every wrapper (EngineCalls.h) binds and traces through it.
#include <windows.h>

#include <cstdarg>
#include <map>
#include <string>

namespace cdwriter {

class EngineLibrary {
public:
    EngineLibrary() = default;
    EngineLibrary(const EngineLibrary&) = delete;
    EngineLibrary& operator=(const EngineLibrary&) = delete;
    ~EngineLibrary() { Unload(); }

    void SetPath(const std::string& path);
    // True when this object loaded the module, false when it held one already or borrowed one that was
    // loaded in the process (reuse). A failed load throws HRESULT_FROM_WIN32 of the system error.
    bool Load(bool reuse);
    // The entry's address, or null when the module lacks it; each name is asked of the module once.
    FARPROC GetEntry(const char* name);
    void Unload();

    const std::string& Path() const { return m_path; }
    HMODULE Module() const { return m_module; }
    bool Borrowed() const { return m_borrowed; }
    // How many names were asked of a module (for tests).
    unsigned Lookups() const { return m_lookups; }

private:
    std::string m_path;
    HMODULE m_module = nullptr;
    bool m_borrowed = false;
    std::map<std::string, FARPROC> m_entries;
    unsigned m_lookups = 0;
};

class TraceSink {
public:
    virtual void VPrintf(const char* format, va_list args);
    virtual void Printf(const char* format, ...);
    virtual void Enter(const char* name) = 0;
    virtual void Exit(const char* name) = 0;
    virtual void CheckEntry(const char* name, FARPROC address) = 0;
    virtual EngineLibrary& LibraryFor(const char* name) = 0;

protected:
    ~TraceSink() = default;
};

class TraceLogger : public TraceSink {
public:
    // The engine is PrimoSDK.dll of `componentFolder` (with its trailing backslash) and only there; the
    // helpers come from that folder too, else from the system folder. E_UNEXPECTED when the engine is not
    // there or a trace logger exists already.
    explicit TraceLogger(const std::string& componentFolder);
    TraceLogger(const TraceLogger&) = delete;
    TraceLogger& operator=(const TraceLogger&) = delete;

    void Enter(const char* name) override;
    void Exit(const char* name) override;
    void CheckEntry(const char* name, FARPROC address) override;
    EngineLibrary& LibraryFor(const char* name) override;
    virtual ~TraceLogger();

    bool LoadEngine();
    void UnloadAll();
    bool IsEntryAvailable(const char* name);

    EngineLibrary& Engine() { return m_engine; }
    EngineLibrary& FirstHelper() { return m_vxBlock; }
    EngineLibrary& SecondHelper() { return m_xpBlock; }

    // The process's trace logger; null when none.
    static TraceLogger* Current();

private:
    EngineLibrary m_engine;
    EngineLibrary m_vxBlock;
    EngineLibrary m_xpBlock;
};

// One engine call's trace record: the Enter piece at construction, the Exit piece at destruction.
class TraceScope {
public:
    explicit TraceScope(const char* name);
    ~TraceScope();
    TraceScope(const TraceScope&) = delete;
    TraceScope& operator=(const TraceScope&) = delete;

    void Printf(const char* format, ...);
    TraceLogger& Logger() { return *m_logger; }

private:
    const char* m_name;
    TraceLogger* m_logger;
};

// A section of a record: items joined by ", ", and " || " when a top-level list closes.
class TraceList {
public:
    explicit TraceList(TraceScope& scope, bool nested = false) : m_scope(scope), m_nested(nested) {}
    ~TraceList() { Close(); }
    TraceList(const TraceList&) = delete;
    TraceList& operator=(const TraceList&) = delete;

    void Item(const std::string& text);
    // Text written as it stands, after which items are no longer first.
    void Raw(const std::string& text);
    void Close();

private:
    TraceScope& m_scope;
    bool m_first = true;
    bool m_nested;
    bool m_closed = false;
};

// The local time as the trace writes it: "%04d/%02d/%02d %02d:%02d:%02d.%04d".
std::string TraceTimeStamp();

} // namespace cdwriter
