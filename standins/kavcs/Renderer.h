#pragma once
// The audio renderer for the sound device: the DirectSound renderer when the machine has a wave output
// device, else the Null Renderer (KAVCS_STANDIN_RENDERER overrides the choice).
#include <windows.h>

#include <strmif.h>

namespace kavcs_standin {

enum class RendererKind { Null, Sound };

// {C1F400A4-3F08-11D3-9F0B-006008039E37}: declared by no header of the toolchain.
inline constexpr CLSID kClsidNullRenderer = {
    0xC1F400A4, 0x3F08, 0x11D3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

RendererKind ChooseRenderer();
// The kind the environment forces, if any.
bool ForcedRenderer(RendererKind* kind);
const wchar_t* RendererName(RendererKind kind);
[[nodiscard]] HRESULT CreateRenderer(RendererKind kind, IBaseFilter** filter);

} // namespace kavcs_standin
