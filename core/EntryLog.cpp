#include "EntryLog.h"

#include "core/base/XmlDoc.h"
#include "framework/Handles.h"

#include <cstdio>

namespace entrylog {
namespace {

class CEntryLog {
public:
    static CEntryLog& Instance()
    {
        static CEntryLog log;
        return log;
    }

    void Write(std::initializer_list<std::wstring> fields) const
    {
        if (m_path.empty()) {
            return;
        }
        std::wstring line;
        for (const std::wstring& field : fields) {
            if (!line.empty()) {
                line += L'\t';
            }
            line += Escape(field);
        }
        line += L'\n';
        int n = ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), nullptr, 0, nullptr,
                                      nullptr);
        if (n <= 0) {
            return;
        }
        std::string bytes(static_cast<size_t>(n), '\0');
        ::WideCharToMultiByte(CP_UTF8, 0, line.data(), static_cast<int>(line.size()), &bytes[0], n, nullptr,
                              nullptr);
        fw::UniqueHandle file(::CreateFileW(m_path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        DWORD written = 0;
        if (file) {
            ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        }
    }

private:
    CEntryLog()
    {
        wchar_t path[MAX_PATH] = {};
        DWORD n = ::GetEnvironmentVariableW(L"PELDAY_ENTRY_LOG", path, MAX_PATH);
        if (n > 0 && n < MAX_PATH) {
            m_path = path;
        }
    }

    static std::wstring Escape(const std::wstring& value)
    {
        std::wstring out;
        for (wchar_t c : value) {
            switch (c) {
            case L'\\':
                out += L"\\\\";
                break;
            case L'\t':
                out += L"\\t";
                break;
            case L'\r':
                out += L"\\r";
                break;
            case L'\n':
                out += L"\\n";
                break;
            default:
                out += c;
                break;
            }
        }
        return out;
    }

    std::wstring m_path;
};

} // namespace

void Trace(std::initializer_list<std::wstring> fields)
{
    CEntryLog::Instance().Write(fields);
}

std::wstring NodeXml(IXMLDOMNode* node)
{
    std::wstring xml;
    if (node) {
        (void)GetXmlNodeXml(node, xml);
    }
    return xml;
}

std::wstring Number(long long value)
{
    return std::to_wstring(value);
}

std::wstring WindowText(HWND window)
{
    wchar_t text[24];
    swprintf(text, 24, L"%p", static_cast<void*>(window));
    return text;
}

} // namespace entrylog
