#pragma once
// What the protected-audio plug-in tests share: the plug-in created from beside the test program, as the
// framework creates it, with a settings file of the test's own; protected files written for the stand-in
// handlers; the stand-in's call log.
#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/TestSupport.h"
#include "plugins/vltfile/VltFileIds.h"
#include "standins/vaultune/VaultuneStandin.h"
#include "standins/vaultune/VltStandinFile.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vlttest {

using plugintest::Descriptor;
using plugintest::EventRecorder;
using plugintest::PutLong;
using plugintest::PutLongLong;
using plugintest::PutText;
namespace vs = vaultune_standin;

inline constexpr wchar_t kPluginFile[] = L"KavCsVltFile.KAVCS";

inline std::wstring TestFolder()
{
    wchar_t path[MAX_PATH] = {};
    DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring text(path, length);
    return text.substr(0, text.find_last_of(L'\\') + 1);
}

// The plug-in's settings file beside it, for the scope; none when the text is empty.
class SettingsFile {
public:
    explicit SettingsFile(const std::string& text = {}) : m_path(TestFolder() + L"KavCsVltFile.ini")
    {
        ::DeleteFileW(m_path.c_str());
        if (!text.empty()) {
            EXPECT_TRUE(ts::WriteFileBytes(m_path, text));
        }
    }
    ~SettingsFile() { ::DeleteFileW(m_path.c_str()); }
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

private:
    std::wstring m_path;
};

inline HRESULT CreateClass(fw::ComPtr<IKavCsClass>& object)
{
    return CreateInstanceFromModuleFolder(nullptr, kPluginFile, vltfile::kClsidVltFileClass, nullptr,
                                          CLSCTX_INPROC_SERVER, IID_IKavCsClass, object.PutVoid());
}

// The stand-in's log of this scope, in a temporary folder that also holds the test's files.
class Scratch {
public:
    Scratch() : m_log(m_dir / L"vaultune.log"), m_env(vs::kLogVariable, m_log) {}
    std::wstring operator/(const std::wstring& name) const { return m_dir / name; }
    std::vector<std::wstring> Log() const { return ts::ReadLogLines(m_log); }
    bool Logged(const std::wstring& line) const
    {
        auto lines = Log();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Lines that begin with the text.
    std::vector<std::wstring> LoggedStarting(const std::wstring& start) const
    {
        std::vector<std::wstring> found;
        for (const auto& line : Log()) {
            if (line.compare(0, start.size(), start) == 0) {
                found.push_back(line);
            }
        }
        return found;
    }
    void ClearLog() const { ::DeleteFileW(m_log.c_str()); }

private:
    ts::TempDir m_dir;
    std::wstring m_log;
    ts::ScopedEnv m_env;
};

inline std::wstring ClsidText(const CLSID& clsid)
{
    wchar_t text[40] = {};
    ::StringFromGUID2(clsid, text, 40);
    return text;
}

// A protected file with the attributes given and half a second of tone.
inline std::wstring WriteFile(const std::wstring& path, vs::FileContent content = {})
{
    if (content.samples.empty()) {
        content.samples = vs::ToneSamples(content, 500);
    }
    EXPECT_TRUE(vs::WriteProtectedFile(path, content));
    return path;
}

inline vs::Attribute Attr(LONG id, vs::Value value)
{
    return {id, {value}};
}

} // namespace vlttest
