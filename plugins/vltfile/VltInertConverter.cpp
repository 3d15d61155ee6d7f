/*
 * Accepts the manager, source, destination and callback that the framework gives a converter and
 * keeps them in members. The setters do not depend on one another's order, and none of them starts
 * a conversion.
 */
#include "VltInertConverter.h"

#include "plugins/kit/MediaProperties.h"

namespace vltfile {

const fw::QiEntry CVltInertConverter::kQiTable[] = {
    FW_QI_ENTRY(CVltInertConverter, IKavCsConverter, IID_IKavCsConverter),
    FW_QI_ENTRY(CVltInertConverter, IKavCsPlayer, IID_IKavCsPlayer), FW_QI_END};

STDMETHODIMP CVltInertConverter::SetConverterCsManager(const GUID*, IUnknown* unknown)
{
    m_manager.Reset();
    if (!unknown || FAILED(unknown->QueryInterface(IID_IKavCsManager, m_manager.PutVoid())) || !m_manager) {
        return E_FAIL;
    }
    return S_OK;
}

STDMETHODIMP CVltInertConverter::SetConverterSource(const GUID*, IKavCsMedia* source)
{
    if (!source) {
        return E_POINTER;
    }
    // The results of both reads are not looked at, so a source lacking either string is still
    // accepted.
    kavcs::ReadString(source, kavcs::kPropPath, m_path.Put());
    kavcs::ReadString(source, kavcs::kPropKey, m_key.Put());
    return S_OK;
}

STDMETHODIMP CVltInertConverter::SetConverterDestination(const GUID*, IKavCsMedia* destination)
{
    if (!destination) {
        return E_POINTER;
    }
    m_destination.Reset();
    // Holds a clone, not the object passed in.
    return destination->Clone(&IID_IKavCsMedia, m_destination.PutVoid());
}

STDMETHODIMP CVltInertConverter::SetConverterCallback(const GUID*, IUnknown* unknown)
{
    // A callback is optional: failing to get one still returns S_OK, with m_callback null.
    if (FAILED(kavcs::CallbackOf(unknown, &m_callback))) {
        m_callback = nullptr;
    }
    return S_OK;
}

} // namespace vltfile
