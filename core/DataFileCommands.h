#pragma once
// The movie's commands on the module data files: save a document, set nodes of one, and restore the installed
// copies of a module's settings or locale files over the user's. Every file stays inside its module's folder
// and is written under the per-file mutex that the other programs honour. Needs no window: the replies go to
// the movie through the host.
//
// The user-interface thread waits for a file's mutex only briefly: a save or change whose mutex another
// process keeps is traced and carried out, in the order the movie sent it, by the data-file worker as soon as
// the mutex is free; one that still cannot take it within the bound is traced as not written.
#include "base/ModuleHost.h"
#include "framework/Worker.h"

#include <windows.h>
#include <msxml2.h>

#include <memory>
#include <string>

class CDataFileCommands {
public:
    static constexpr const wchar_t* kSavePrefix = L"saveXMLFile:";
    static constexpr size_t kSavePrefixLength = 12;

    explicit CDataFileCommands(IModuleHost& host);
    // Stops the worker; what still waits for its mutex is traced as not written.
    ~CDataFileCommands();
    CDataFileCommands(const CDataFileCommands&) = delete;
    CDataFileCommands& operator=(const CDataFileCommands&) = delete;

    // "saveXMLFile:<module>[:<file>]" with the document's text; the file defaults to data.xml.
    void SaveXmlFile(const std::wstring& command, const std::wstring& args);
    // Sets the text of each node that a <data><path/><value/></data> of the argument names.
    void ModifyXmlFile(IXMLDOMNode* arg);
    // Restore and reply "onSettingRestored" / "onLocaleRestored" to the target and every <path>. False when the
    // restore failed or repeated the last one's folder: the board must end.
    [[nodiscard]] bool RestoreSetting(const std::wstring& target, IXMLDOMNode* arg);
    [[nodiscard]] bool RestoreLocale(const std::wstring& target, IXMLDOMNode* arg);
    // Copies a file of the common Modules folder (path relative to it) over the user's copy; true when the
    // source lies inside the common folder, loads as XML and was copied.
    bool RestoreDataFile(const std::wstring& relativePath);

    // Saves and changes still waiting for their file's mutex on the worker.
    size_t DeferredCount() const;

private:
    struct FileJob;
    struct Deferred;

    // Carries the job out now when its mutex is free within the short wait and nothing waits before it;
    // otherwise hands it to the worker.
    void Submit(FileJob job);
    void StartDeferred();
    void ReplyRestored(const std::wstring& target, IXMLDOMNode* arg, const wchar_t* label, bool ok);

    IModuleHost& m_host;
    std::shared_ptr<Deferred> m_deferred;
    fw::CWorker m_worker;
    // The repeat guards of "restoreSetting" and "restoreLocale".
    std::wstring m_lastSettingFolder;
    std::wstring m_lastLocaleFolder;
};
