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
    // The same output straight into the document `into` (what loading the text into it gives), so that the text
    // is not made and parsed again by the program.
    [[nodiscard]] HRESULT TransformInto(IXMLDOMDocument2* feed, const std::wstring& path, IXMLDOMDocument2* into);

private:
    CFeedStyleSheet() = default;
    // Loads and compiles the sheet when it is not the one held; called with the lock held.
    [[nodiscard]] HRESULT Refresh(const std::wstring& path);
    // A processor of the compiled sheet with the feed as its input, or null and the sheet document where the
    // platform has no template.
    [[nodiscard]] HRESULT Start(IXMLDOMDocument2* feed, const std::wstring& path, fw::ComPtr<IXSLProcessor>& processor,
                                fw::ComPtr<IXMLDOMDocument2>& sheet);

    std::mutex m_lock;
    std::wstring m_path;
    FILETIME m_written = {};
    ULONGLONG m_size = 0;
    fw::ComPtr<IXMLDOMDocument2> m_sheet;
    // Null where the platform has no template: the sheet document is then used with transformNode.
    fw::ComPtr<IXSLTemplate> m_template;
};
