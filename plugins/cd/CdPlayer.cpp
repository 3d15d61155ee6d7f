#include "CdConverters.h"

namespace cdplugin {

HRESULT CreateDirectShowPlayer(REFIID, void** out)
{
    if (out) {
        *out = nullptr;
    }
    return E_NOTIMPL;
}

} // namespace cdplugin
