#pragma once
// The media framework's interfaces that no type library carries, and the framework classes that users
// create through the component loader. Slot numbers count from 0 with IUnknown's three first and are
// written beside each method. A slot that the contract leaves unnamed is a placeholder with a default body,
// so that every named slot lands on its index. Nothing calls a placeholder; one whose arguments are not
// known takes none (a __stdcall callee pops what it declares, so never call one with arguments).
#include <windows.h>
#include <oaidl.h>
#include <unknwn.h>

#include "KavCsContract.h"

struct IBaseFilter;

extern "C" {
extern const IID IID_IKavCsConverterCallback;
extern const IID IID_IKavCsDeviceCallback;
extern const IID IID_IKavCsDeviceClass;
extern const IID IID_IKavCsMediaList;
extern const IID IID_IKavCsTrackControl;
extern const IID IID_IKavCsPlayerGraph;
extern const IID IID_IKavCsAudioControl;
extern const IID IID_IKavCsPlayerOpen;
extern const IID IID_IKavCsManager;

// The framework's root class in KavCs.dll, created as IKavCsManager.
extern const CLSID CLSID_KavCsManager;
// The descriptor class (IKavCsMedia) and the device-list class (IKavCsMediaList) of KavCs.dll.
extern const CLSID CLSID_KavCsMedia;
extern const CLSID CLSID_KavCsDeviceMedia;
}

// Implemented by the user of a converter. Callbacks come on the plug-ins' own threads.
struct IKavCsConverterCallback : public IUnknown {
    // key: the converter's copy of its source's property 11114, null when the source had none. Some users
    // read the first argument as the sender: it is the key (a BSTR or null), and no user may depend on it
    // being an object. state: the converter's player state at the time. data belongs to the caller, which
    // clears it when the call returns; a callee that keeps a descriptor from it adds its own reference.
    virtual HRESULT STDMETHODCALLTYPE OnEvent(BSTR key, LONG event, LONG state, VARIANT data) = 0; // 3
};

// Implemented by the user of device classes.
struct IKavCsDeviceCallback : public IUnknown {
    // riid: IID_IKavCsMedia; device: a new descriptor of the drive (11110, 11112, 11122, 11113); data VT_I4 0.
    virtual HRESULT STDMETHODCALLTYPE OnDeviceEvent(const GUID* riid, IUnknown* device, LONG event,
                                                    VARIANT data) = 0; // 3
};

// Implemented by a class object whose media are devices.
struct IKavCsDeviceClass : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE EnumDevices(const GUID* riidFilter, IKavCsMedia* pFilter, const GUID* riid,
                                                  void** ppv) = 0; // 3
    // Queried for IKavCsDeviceCallback and kept without a reference.
    virtual HRESULT STDMETHODCALLTYPE SetDeviceCallback(const GUID* riid, IUnknown* pUnk) = 0; // 4
    // The window messages the framework receives; only WM_DEVICECHANGE is used.
    virtual HRESULT STDMETHODCALLTYPE OnDeviceChange(ULONG message, ULONG wParam, void* lParam) = 0; // 5
    virtual HRESULT STDMETHODCALLTYPE Reserved6() { return S_OK; }                                   // 6
};

// A descriptor that holds a list of items: made by the manager's CreateMedia with kind 2, by the
// device-list class, and answered by the manager's FindMedia for a device list.
struct IKavCsMediaList : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetItemCount(LONG count) = 0;     // 3
    virtual HRESULT STDMETHODCALLTYPE GetItemCount(LONG* pCount) = 0;   // 4
    virtual HRESULT STDMETHODCALLTYPE Reserved5() { return E_NOTIMPL; } // 5
    virtual HRESULT STDMETHODCALLTYPE Reserved6() { return E_NOTIMPL; } // 6
    virtual HRESULT STDMETHODCALLTYPE Reserved7() { return E_NOTIMPL; } // 7
    virtual HRESULT STDMETHODCALLTYPE Reserved8() { return E_NOTIMPL; } // 8
    // Slot 9 takes no arguments and removes every item (S_OK). The music module calls it on an empty
    // device list before releasing it, where it changes nothing.
    virtual HRESULT STDMETHODCALLTYPE RemoveAllItems() = 0;              // 9
    virtual HRESULT STDMETHODCALLTYPE Reserved10() { return E_NOTIMPL; } // 10
    // Items count from 0.
    virtual HRESULT STDMETHODCALLTYPE GetItemProperty(LONG index, LONG propertyId, VARIANT* pValue) = 0; // 11
    virtual HRESULT STDMETHODCALLTYPE Reserved12() { return E_NOTIMPL; }                                 // 12
    virtual HRESULT STDMETHODCALLTYPE PutItemProperty(LONG index, LONG propertyId, VARIANT value) = 0;   // 13
    // Slot 14 gives item `index` as a new descriptor holding a copy of the item's properties, asked for
    // riid (IID_IKavCsMedia); changing it leaves the list as it was. An index outside the list is
    // E_INVALIDARG.
    virtual HRESULT STDMETHODCALLTYPE GetItem(LONG index, const GUID* riid, void** ppv) = 0; // 14
};

// Implemented by CD players; its presence is how a user recognises one.
struct IKavCsTrackControl : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetTrackCount(LONG* pCount) = 0; // 3
    // 1 play on through the order, 2 repeat the current track; other values E_INVALIDARG.
    virtual HRESULT STDMETHODCALLTYPE SetPlayMode(LONG mode) = 0;   // 4
    virtual HRESULT STDMETHODCALLTYPE GetPlayMode(LONG* pMode) = 0; // 5
    virtual HRESULT STDMETHODCALLTYPE NextTrack() = 0;              // 6
    virtual HRESULT STDMETHODCALLTYPE PreviousTrack() = 0;          // 7
    virtual HRESULT STDMETHODCALLTYPE SelectTrack(LONG track) = 0;  // 8
    // 1 <= first <= last <= 99, else E_INVALIDARG.
    virtual HRESULT STDMETHODCALLTYPE SetPlayRange(LONG first, LONG last) = 0; // 9
    virtual HRESULT STDMETHODCALLTYPE GetCurrentTrack(LONG* pTrack) = 0;       // 10
    // count <= 0 restores the disc order.
    virtual HRESULT STDMETHODCALLTYPE SetTrackOrder(LONG count, LONG* tracks) = 0; // 11
};

// Access to a player's DirectShow graph.
struct IKavCsPlayerGraph : public IUnknown {
    // Creates the filter and splices it in front of the audio renderer through the named pins; answers
    // riid of the inserted filter.
    virtual HRESULT STDMETHODCALLTYPE InsertFilter(const GUID* clsid, LPCWSTR name, LPCWSTR inputPin, LPCWSTR outputPin,
                                                   const GUID* riid, void** ppv) = 0;             // 3
    virtual HRESULT STDMETHODCALLTYPE FindAudioFilter(const GUID* riid, void** ppv) = 0;          // 4
    virtual HRESULT STDMETHODCALLTYPE FindVideoFilter(const GUID* riid, void** ppv) = 0;          // 5
    virtual HRESULT STDMETHODCALLTYPE QueryGraphInterface(const GUID* riid, void** ppv) = 0;      // 6
    virtual HRESULT STDMETHODCALLTYPE FindFilter(LPCWSTR name, const GUID* riid, void** ppv) = 0; // 7
    virtual HRESULT STDMETHODCALLTYPE CreateGraph() = 0;                                          // 8
    virtual HRESULT STDMETHODCALLTYPE ReleaseGraph() = 0;                                         // 9
    virtual HRESULT STDMETHODCALLTYPE ConnectPins(const GUID* riid1, IUnknown* filter1, LPCWSTR pin1, const GUID* riid2,
                                                  IUnknown* filter2, LPCWSTR pin2) = 0;                         // 10
    virtual HRESULT STDMETHODCALLTYPE AddFilter(const GUID* clsid, void* reserved, IBaseFilter** ppFilter) = 0; // 11
    virtual HRESULT STDMETHODCALLTYPE DisconnectPin(const GUID* riidFilter, IUnknown* filter, LPCWSTR pin,
                                                    const GUID* riidPin, void** ppPin,
                                                    void** ppConnectedPin) = 0; // 12
};

// Volume in hundredths of a decibel (0 full) and balance -10000 to 10000, as DirectShow's IBasicAudio.
// Slots 7 to 10 are reserved; they are known to take one, one, one and two 32-bit arguments, and their
// users answer E_NOTIMPL (CD player) or KAVCS_E_UNSUPPORTED (file players).
struct IKavCsAudioControl : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetVolume(LONG volume) = 0;                  // 3
    virtual HRESULT STDMETHODCALLTYPE GetVolume(LONG* pVolume) = 0;                // 4
    virtual HRESULT STDMETHODCALLTYPE SetBalance(LONG balance) = 0;                // 5
    virtual HRESULT STDMETHODCALLTYPE GetBalance(LONG* pBalance) = 0;              // 6
    virtual HRESULT STDMETHODCALLTYPE Reserved7(LONG) { return E_NOTIMPL; }        // 7
    virtual HRESULT STDMETHODCALLTYPE Reserved8(LONG) { return E_NOTIMPL; }        // 8
    virtual HRESULT STDMETHODCALLTYPE Reserved9(LONG) { return E_NOTIMPL; }        // 9
    virtual HRESULT STDMETHODCALLTYPE Reserved10(LONG, LONG) { return E_NOTIMPL; } // 10
};

// Offered by the protected-audio player.
struct IKavCsPlayerOpen : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE OpenForPlay(LONG bFlag) = 0;    // 3
    virtual HRESULT STDMETHODCALLTYPE SetPlayerValue(LONG value) = 0; // 4
};

// The framework's root object (KavCs.dll); objects and converters receive it through SetObjectCsManager and
// SetConverterCsManager. OpenManager must succeed before any other slot is used.
struct IKavCsManager : public IUnknown {
    // The arguments are the framework's; the music module passes 0, 4, 0, 0.
    virtual HRESULT STDMETHODCALLTYPE OpenManager(LONG arg1, LONG arg2, LONG arg3, LONG arg4) = 0; // 3
    virtual HRESULT STDMETHODCALLTYPE Reserved4() { return E_NOTIMPL; }                            // 4
    virtual HRESULT STDMETHODCALLTYPE Reserved5() { return E_NOTIMPL; }                            // 5
    virtual HRESULT STDMETHODCALLTYPE Reserved6() { return E_NOTIMPL; }                            // 6
    virtual HRESULT STDMETHODCALLTYPE Reserved7() { return E_NOTIMPL; }                            // 7
    // The object that the plug-in class owning the source gives for it (IKavCsClass::GetObject), with the
    // manager handed to it.
    virtual HRESULT STDMETHODCALLTYPE GetMediaObject(const GUID* riidSource, IKavCsMedia* source,
                                                     const GUID* riidObject, void** ppv) = 0; // 8
    // A converter from the source to the destination (IKavCsClass::GetConverter), with the manager handed
    // to it.
    virtual HRESULT STDMETHODCALLTYPE GetConverter(const GUID* riidSource, IKavCsMedia* source,
                                                   const GUID* riidDestination, IKavCsMedia* destination,
                                                   const GUID* riidConverter, void** ppv) = 0; // 9
    virtual HRESULT STDMETHODCALLTYPE Reserved10() { return E_NOTIMPL; }                       // 10
    // An IBaseFilter renderer for the sound device that the destination names, or a failure (a CD player
    // then uses the standard audio renderer).
    virtual HRESULT STDMETHODCALLTYPE GetRenderer(const GUID* riidDestination, IKavCsMedia* destination,
                                                  const GUID* riidFilter, void** ppFilter) = 0; // 11
    // Slot 12 is asked two things by two users. Asked for IID_IKavCsMediaList it answers the devices that
    // match the source descriptor (its 11110 and 11112) as a device list, empty when none matches;
    // asked for any other interface it answers the object for the source, exactly as GetMediaObject.
    virtual HRESULT STDMETHODCALLTYPE FindMedia(const GUID* riidSource, IKavCsMedia* source, const GUID* riid,
                                                void** ppv) = 0; // 12
    // Registers the user's IKavCsDeviceCallback (queried from pUnk, kept without a reference; null
    // unregisters): device events of every device class reach it.
    virtual HRESULT STDMETHODCALLTYPE SetDeviceCallback(const GUID* riid, IUnknown* pUnk) = 0; // 13
    // A new empty descriptor: kind 1 a plain one (KavCsMedia), kind 2 one that also answers IKavCsMediaList.
    virtual HRESULT STDMETHODCALLTYPE CreateMedia(LONG kind, const GUID* riid, void** ppv) = 0; // 14
};
