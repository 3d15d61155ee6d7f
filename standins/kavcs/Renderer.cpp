/*
 * Picks the DirectShow audio renderer and creates its filter: the kind ChooseRenderer settles on
 * is what CreateRenderer turns into a class id, so COM must already be initialised on the calling
 * thread.
 */
#include "Renderer.h"

#include "KavCsStandin.h"
#include "standins/common/StandinLog.h"

#include <mmsystem.h>
#include <uuids.h>

namespace kavcs_standin {

bool ForcedRenderer(RendererKind* kind)
{
    std::wstring forced = standin::EnvValue(kRendererVariable);
    if (forced == L"null") {
        *kind = RendererKind::Null;
        return true;
    }
    if (forced == L"sound") {
        *kind = RendererKind::Sound;
        return true;
    }
    // Any other text, even L"Sound" with a capital, counts as not forced and leaves *kind
    // unwritten.
    return false;
}

RendererKind ChooseRenderer()
{
    RendererKind kind = RendererKind::Null;
    if (ForcedRenderer(&kind)) {
        return kind;
    }
    return ::waveOutGetNumDevs() > 0 ? RendererKind::Sound : RendererKind::Null;
}

const wchar_t* RendererName(RendererKind kind)
{
    return kind == RendererKind::Sound ? L"sound" : L"null";
}

HRESULT CreateRenderer(RendererKind kind, IBaseFilter** filter)
{
    const CLSID& clsid = kind == RendererKind::Sound ? CLSID_DSoundRender : kClsidNullRenderer;
    return ::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, reinterpret_cast<void**>(filter));
}

} // namespace kavcs_standin
