/*
 * Keeps a list of handler class ids that callers announce and creates handler objects on request.
 * The handler's own classes are built directly by CreateHandler, while any other class must have
 * been announced before COM is asked for it. The list is shared between calls and guarded by
 * m_lock.
 */
#include "ContentManager.h"

#include "Handler.h"
#include "StandinSupport.h"

namespace vaultune_standin {

const fw::QiEntry CContentManager::kQiTable[] = {
    FW_QI_ENTRY(CContentManager, IVltContentManager, IID_IVltContentManager), FW_QI_END};

STDMETHODIMP CContentManager::AnnounceHandler(const CLSID* clsid)
{
    if (!clsid) {
        return E_POINTER;
    }
    return fw::ComGuard([&]() -> HRESULT {
        Log(L"announce\t" + GuidText(*clsid));
        std::lock_guard<std::mutex> guard(m_lock);
        m_announced.push_back(*clsid);
        return S_OK;
    });
}

STDMETHODIMP CContentManager::GetHandler(const CLSID* clsid, const IID* riid, void** ppv)
{
    if (!ppv) {
        return E_POINTER;
    }
    *ppv = nullptr;
    if (!clsid || !riid) {
        return E_POINTER;
    }
    HRESULT hr = fw::ComGuard([&]() -> HRESULT {
        if (IsOwnHandlerClass(*clsid)) {
            return CreateHandler(*clsid, *riid, ppv);
        }
        bool announced = false;
        {
            // The lock ends with this block, so it is not held while CoCreateInstance loads and
            // runs another module's code.
            std::lock_guard<std::mutex> guard(m_lock);
            for (const CLSID& known : m_announced) {
                announced = announced || ::IsEqualCLSID(known, *clsid);
            }
        }
        if (!announced) {
            return CLASS_E_CLASSNOTAVAILABLE;
        }
        return ::CoCreateInstance(*clsid, nullptr, CLSCTX_INPROC_SERVER, *riid, ppv);
    });
    // Failed requests are logged too, with their result code, but calls rejected for a null
    // argument never get here.
    Log(L"get-handler\t" + GuidText(*clsid) + L"\t" + HexText(static_cast<unsigned long>(hr)));
    return hr;
}

STDMETHODIMP CContentManager::Start(LONG loadMode)
{
    Log(L"start\t" + std::to_wstring(loadMode));
    return Refused(L"start") ? E_FAIL : S_OK;
}

} // namespace vaultune_standin
