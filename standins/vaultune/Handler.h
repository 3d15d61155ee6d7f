#pragma once
// The two handler classes, VltHandlerClass and VlaHandlerClass: one object answers the file checks, the
// tag interface of one file at a time and, for the second class, its information (VaultuneStandin.h).
#include "VltStandinFile.h"

#include "contracts/vaultune/Vaultune.h"
#include "framework/ComServer.h"

#include <string>

namespace vaultune_standin {

bool IsOwnHandlerClass(const CLSID& clsid);
// An instance of one of the two classes; CLASS_E_CLASSNOTAVAILABLE for another.
HRESULT CreateHandler(const CLSID& clsid, REFIID iid, void** out);
template <const CLSID* Clsid> HRESULT CreateHandlerOf(REFIID iid, void** out)
{
    return CreateHandler(*Clsid, iid, out);
}

class CHandler final : public fw::ComObject<CHandler, IVltFileHandler, IVltFileAttributes, IVltHandlerInfo> {
public:
    static const fw::QiEntry kQiTable[];
    explicit CHandler(const CLSID& clsid);

    STDMETHODIMP QueryInterface(REFIID iid, void** out) override;

    // IVltFileHandler
    STDMETHODIMP CheckForTags(BSTR path, ULONG* status) override;
    STDMETHODIMP CheckForPlay(BSTR path, ULONG* status) override;
    STDMETHODIMP CreatePlayer(const IID* riid, void** ppv) override;

    // IVltFileAttributes
    STDMETHODIMP Open(BSTR path, LONG mode) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP GetAttribute(LONG id, LONG* count, VARIANT** values) override;
    STDMETHODIMP SetAttribute(LONG id, LONG count, VARIANT* values) override;
    STDMETHODIMP GetAttributeCount(LONG* count) override;
    STDMETHODIMP GetAttributeAt(LONG index, LONG* id, LONG* count, VARIANT** values) override;
    STDMETHODIMP GetInformation(VltFileInfo** info) override;

    // IVltHandlerInfo
    STDMETHODIMP GetInfo(VltHandlerInfo** info) override;

private:
    HRESULT Check(BSTR path, ULONG missing, bool forPlay, ULONG* status);
    HRESULT Values(const Attribute& attribute, LONG* count, VARIANT** values) const;

    CLSID m_clsid;
    bool m_open = false;
    bool m_writable = false;
    bool m_changed = false;
    std::wstring m_path;
    FileContent m_content;
};

} // namespace vaultune_standin
