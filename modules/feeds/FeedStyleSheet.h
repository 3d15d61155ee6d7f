#pragma once
// The installed feed style sheet, loaded and compiled once for the process (MSXML's template) and shared by
// the feed workers; it is read again only when its file changes.
#include <windows.h>
#include <msxml2.h>

#include <mutex>
#include <string>

#include "framework/Handles.h"

class CFeedStyleSheet {
public:
    static CFeedStyleSheet& Instance();

    // The feed transformed by the sheet at `path`. S_OK with the output text (possibly empty), or the failure
    // of the load or of the transform. COM must be initialised.
    [[nodiscard]] HRESULT Transform(IXMLDOMDocument2* feed, const std::wstring& path, std::wstring& text);

private:
    CFeedStyleSheet() = default;
    // Loads and compiles the sheet when it is not the one held; called with the lock held.
    [[nodiscard]] HRESULT Refresh(const std::wstring& path);

    std::mutex m_lock;
    std::wstring m_path;
    FILETIME m_written = {};
    ULONGLONG m_size = 0;
    fw::ComPtr<IXMLDOMDocument2> m_sheet;
    // Null where the platform has no template: the sheet document is then used with transformNode.
    fw::ComPtr<IXSLTemplate> m_template;
};
