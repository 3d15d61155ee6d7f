#pragma once
// ZelCdaPlay.dll's class ZelCdaPlayer, the MCI CD audio player, as its users see it: it also answers
// IKavCsPlayer and IKavCsTrackControl of the media framework's contract.
#include <windows.h>
#include <oaidl.h>
#include <unknwn.h>

namespace zelcda {

inline constexpr CLSID kClsidPlayer = {0x74CEED6B, 0x87B9, 0x44B4, {0xB7, 0x44, 0x83, 0xD6, 0x31, 0x87, 0x0D, 0xC0}};
inline constexpr IID kIidPlayer = {0xC5567063, 0xECF9, 0x4DA3, {0x88, 0x5A, 0x86, 0xCA, 0x84, 0xD7, 0xA7, 0xF9}};
inline constexpr IID kIidPlayerCallback = {
    0xC484698B, 0x85C7, 0x4661, {0x8A, 0x0A, 0x0D, 0x05, 0x4F, 0xF7, 0x81, 0x77}};
inline constexpr wchar_t kFileName[] = L"ZelCdaPlay.dll";

// OnCdaPlayerEvent's events.
enum Event : LONG {
    kEventTrackChanged = 8, // also the end of a custom order
    kEventPlayEnded = 9,
};

} // namespace zelcda

struct IZelCdaPlayer : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetPlayerCallback(const GUID* riid, IUnknown* pUnk) = 0; // 3
    // Drive 0 is A:; flag 1 opens the device shareable.
    virtual HRESULT STDMETHODCALLTYPE OpenCdaPlayer(LONG drive, LONG flag) = 0; // 4
    virtual HRESULT STDMETHODCALLTYPE CloseCdaPlayer() = 0;                     // 5
};

struct IZelCdaPlayerCallback : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OnCdaPlayerEvent(LONG event, LONG state, VARIANT data) = 0; // 3
};
