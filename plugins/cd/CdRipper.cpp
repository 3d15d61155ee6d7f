#include "CdConverters.h"

namespace cdplugin {

HRESULT CreateRipper(REFIID, void** out)
{
    if (out) {
        *out = nullptr;
    }
    return E_NOTIMPL;
}

} // namespace cdplugin
