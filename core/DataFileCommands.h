#pragma once
// The movie's commands on the module data files: save a document, set nodes of one, and restore the installed
// copies of a module's settings or locale files over the user's. Every file stays inside its module's folder
// and is written under the per-file mutex that the other programs honour. Needs no window: the replies go to
// the movie through the host.
#include "base/ModuleHost.h"

#include <windows.h>
#include <msxml2.h>

#include <string>

class CDataFileCommands {
public:
    static constexpr const wchar_t* kSavePrefix = L"saveXMLFile:";
    static constexpr size_t kSavePrefixLength = 12;

    explicit CDataFileCommands(IModuleHost& host);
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

private:
    void ReplyRestored(const std::wstring& target, IXMLDOMNode* arg, const wchar_t* label, bool ok);

    IModuleHost& m_host;
    // The repeat guards of "restoreSetting" and "restoreLocale".
    std::wstring m_lastSettingFolder;
    std::wstring m_lastLocaleFolder;
};
