// The stand-in encoder ZelEncoder.dll: the output file types it lists and the settings objects it makes. It
// converts nothing (the writer filter's files stay WAVE). The types come from ZELENCODER_TYPES, a list of
// "<type as 0x hex>:<name>" separated by ";", none when unset. Call log: ZELENCODER_LOG receives
// "types <count>", "settings <type> <bit rate>", "value <id> <value>".
#include "standins/common/StandinLog.h"
#include "contracts/zelcdsrc/ZelCdSrc.h"
#include "framework/ComServer.h"

#include <cwchar>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

void Log(const std::wstring& line)
{
    standin::AppendLogLine(L"ZELENCODER_LOG", line);
}

class CEncoderSettings final : public fw::ComObject<CEncoderSettings, IZelEncoderSettings> {
public:
    static const fw::QiEntry kQiTable[];
    // Only VT_I4 is accepted, and nothing is stored. Other variant types are logged as -1 before
    // being refused, so -1 in the log may also be a genuine value.
    STDMETHODIMP PutValue(LONG id, VARIANT value) override
    {
        Log(L"value " + std::to_wstring(id) + L" " + std::to_wstring(value.vt == VT_I4 ? value.lVal : -1));
        return value.vt == VT_I4 ? S_OK : E_INVALIDARG;
    }
};
const fw::QiEntry CEncoderSettings::kQiTable[] = {
    FW_QI_ENTRY(CEncoderSettings, IZelEncoderSettings, zelcd::kIidEncoderSettings), FW_QI_END};

class CEncoder final : public fw::ComObject<CEncoder, IZelEncoder> {
public:
    static const fw::QiEntry kQiTable[];
    // The caller receives two parallel arrays and owns them: each name is a BSTR to free with
    // SysFreeString, and both arrays go back through CoTaskMemFree.
    STDMETHODIMP GetFileTypes(LONG* count, ULONG** types, BSTR** names) override
    {
        if (!count || !types || !names) {
            return E_POINTER;
        }
        std::vector<std::pair<ULONG, std::wstring>> listed;
        std::wistringstream text(standin::EnvValue(L"ZELENCODER_TYPES"));
        std::wstring entry;
        while (std::getline(text, entry, L';')) {
            size_t colon = entry.find(L':');
            if (colon != std::wstring::npos) {
                // wcstoul accepts the 0x prefix and stops at the colon, so "0x1F:Wave" gives type
                // 31 named "Wave". Further colons stay in the name, and an entry without one is
                // skipped.
                listed.emplace_back(std::wcstoul(entry.c_str(), nullptr, 16), entry.substr(colon + 1));
            }
        }
        *count = static_cast<LONG>(listed.size());
        *types = static_cast<ULONG*>(::CoTaskMemAlloc(listed.size() * sizeof(ULONG) + 1));
        *names = static_cast<BSTR*>(::CoTaskMemAlloc(listed.size() * sizeof(BSTR) + 1));
        // The extra byte in both requests keeps them above zero for an empty list, so null here
        // means a failed allocation. One of the two may have succeeded; CoTaskMemFree ignores
        // null, so both are freed alike.
        if (!*types || !*names) {
            ::CoTaskMemFree(*types);
            ::CoTaskMemFree(*names);
            *types = nullptr;
            *names = nullptr;
            *count = 0;
            return E_OUTOFMEMORY;
        }
        for (size_t i = 0; i < listed.size(); ++i) {
            (*types)[i] = listed[i].first;
            (*names)[i] = ::SysAllocString(listed[i].second.c_str());
        }
        Log(L"types " + std::to_wstring(listed.size()));
        return S_OK;
    }
    // The type and bit rate are only logged: every combination yields the same kind of settings
    // object, and an unknown type isn't refused.
    STDMETHODIMP CreateSettings(ULONG type, LONG bitRate, const GUID* riid, void** settings) override
    {
        if (!riid || !settings) {
            return E_POINTER;
        }
        Log(L"settings " + std::to_wstring(type) + L" " + std::to_wstring(bitRate));
        return fw::CreateComInstance<CEncoderSettings>(*riid, settings);
    }
};
const fw::QiEntry CEncoder::kQiTable[] = {FW_QI_ENTRY(CEncoder, IZelEncoder, zelcd::kIidEncoder), FW_QI_END};

// Only the encoder is listed as a creatable class; settings objects are obtained through
// CreateSettings.
const fw::ComClassEntry kClasses[] = {
    {&zelcd::kClsidEncoder, L"ZelEncoder.Encoder.1", L"Both", fw::CreateComInstance<CEncoder>, L"Zel Encoder"},
};

} // namespace

FW_COM_SERVER_EXPORTS(fw::ComClassTable(kClasses))
