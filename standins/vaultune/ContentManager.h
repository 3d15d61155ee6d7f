#pragma once
// VltContentManager: starts, takes announced handler classes and hands out handler instances: its own two
// classes directly, announced ones through the registry.
#include "contracts/vaultune/Vaultune.h"
#include "framework/ComServer.h"

#include <mutex>
#include <vector>

namespace vaultune_standin {

class CContentManager final : public fw::ComObject<CContentManager, IVltContentManager> {
public:
    static const fw::QiEntry kQiTable[];
    CContentManager() = default;

    STDMETHODIMP AnnounceHandler(const CLSID* clsid) override;
    STDMETHODIMP GetHandler(const CLSID* clsid, const IID* riid, void** ppv) override;
    STDMETHODIMP Start(LONG loadMode) override;

private:
    std::mutex m_lock;
    std::vector<CLSID> m_announced;
};

} // namespace vaultune_standin
