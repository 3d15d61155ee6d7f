// The untyped interfaces called as the framework and the plug-ins call them: through the vtable, by slot
// number, with the arguments the contract gives each slot. A small object records which method a slot
// reached and what it received, so a method declared out of place or with its arguments in another order
// shows as the wrong slot or the wrong values.
#include "contracts/kavcs/KavCs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using Args = std::vector<intptr_t>;

// One recorded call. Numbers and pointers are both widened to intptr_t, so a whole argument list
// compares as one vector; a LONG keeps its sign on the way.
struct Call {
    int slot;
    Args args;
};

// Calls slot `slot` of the interface pointer `object` as a __stdcall method taking `args`.
template <typename... A> HRESULT CallSlot(void* object, int slot, A... args)
{
    using Method = HRESULT(STDMETHODCALLTYPE*)(void*, A...);
    // A COM object starts with the pointer to its vtable, so `object` must already point at the
    // interface's own subobject: as a void* it gets no further adjustment. IUnknown takes slots 0
    // to 2, hence the first method of an interface derived directly from it is slot 3.
    void** vtable = *static_cast<void***>(object);
    // The object goes in as the explicit first argument, in the place of `this`. The signature is
    // built from the deduced types of `args` and nothing checks it against the real method, so
    // callers must spell the exact types, such as LONG{0}; on 32-bit x86 the callee pops its
    // arguments, and a wrong count or size would unbalance the stack.
    return reinterpret_cast<Method>(vtable[slot])(object, args...);
}

// A named method answers a success code of its own slot, so the caller sees which method ran.
HRESULT SlotResult(int slot)
{
    // Slot 3 gives 0x00040103, slot 14 gives 0x0004010E. These codes differ from S_OK and
    // E_NOTIMPL, the answers expected of the placeholders, so a recorded method can't be mistaken
    // for a default one.
    return MAKE_HRESULT(SEVERITY_SUCCESS, FACILITY_ITF, 0x100 + slot);
}

// Only the address is kept. Probes and expected lists both convert through here, so equal pointers
// become equal numbers whatever their pointee type.
intptr_t P(const void* p)
{
    return reinterpret_cast<intptr_t>(p);
}

// The recording half of a probe. It has no virtual methods, and each probe names it after the
// interface, so it adds nothing to the interface's vtable. The test hands it to CheckSlots
// separately, because the record can't be reached from the interface's void*.
class Recorder {
public:
    std::vector<Call> calls;

protected:
    // Each probe method passes the slot it should occupy as a literal. That number is recorded and
    // also returned in coded form, so CheckSlots can compare it with the slot it really called.
    HRESULT Hit(int slot, Args args = {})
    {
        calls.push_back({slot, std::move(args)});
        return SlotResult(slot);
    }
};

// The IUnknown part of every probe: a stack object that nothing queries.
#define PROBE_IUNKNOWN                                                                                                 \
    STDMETHODIMP QueryInterface(REFIID, void** out) override                                                           \
    {                                                                                                                  \
        *out = nullptr;                                                                                                \
        return E_NOINTERFACE;                                                                                          \
    }                                                                                                                  \
    STDMETHODIMP_(ULONG) AddRef() override                                                                             \
    {                                                                                                                  \
        return 1;                                                                                                      \
    }                                                                                                                  \
    STDMETHODIMP_(ULONG) Release() override                                                                            \
    {                                                                                                                  \
        return 1;                                                                                                      \
    }

// The order of the overrides here has no influence on the slots: an override takes the place its
// base interface declared. The literals are thus an independent statement of the contract. Slots 4
// to 7 and 10 aren't overridden, so calls to them end in the implementation the interface brings
// along.
class ManagerProbe : public IKavCsManager, public Recorder {
public:
    PROBE_IUNKNOWN
    STDMETHODIMP OpenManager(LONG a, LONG b, LONG c, LONG d) override { return Hit(3, {a, b, c, d}); }
    STDMETHODIMP GetMediaObject(const GUID* riidSource, IKavCsMedia* source, const GUID* riidObject,
                                void** ppv) override
    {
        return Hit(8, {P(riidSource), P(source), P(riidObject), P(ppv)});
    }
    STDMETHODIMP GetConverter(const GUID* riidSource, IKavCsMedia* source, const GUID* riidDestination,
                              IKavCsMedia* destination, const GUID* riidConverter, void** ppv) override
    {
        return Hit(9, {P(riidSource), P(source), P(riidDestination), P(destination), P(riidConverter), P(ppv)});
    }
    STDMETHODIMP GetRenderer(const GUID* riidDestination, IKavCsMedia* destination, const GUID* riidFilter,
                             void** ppFilter) override
    {
        return Hit(11, {P(riidDestination), P(destination), P(riidFilter), P(ppFilter)});
    }
    STDMETHODIMP FindMedia(const GUID* riidSource, IKavCsMedia* source, const GUID* riid, void** ppv) override
    {
        return Hit(12, {P(riidSource), P(source), P(riid), P(ppv)});
    }
    STDMETHODIMP SetDeviceCallback(const GUID* riid, IUnknown* pUnk) override { return Hit(13, {P(riid), P(pUnk)}); }
    STDMETHODIMP CreateMedia(LONG kind, const GUID* riid, void** ppv) override
    {
        return Hit(14, {kind, P(riid), P(ppv)});
    }
};

// Slots 5 to 8, 10 and 12 stay with the interface's defaults. The numbers in Hit skip them, so a
// new override needs the slot from the interface's order, not the next free literal here.
class MediaListProbe : public IKavCsMediaList, public Recorder {
public:
    PROBE_IUNKNOWN
    STDMETHODIMP SetItemCount(LONG count) override { return Hit(3, {count}); }
    STDMETHODIMP GetItemCount(LONG* pCount) override { return Hit(4, {P(pCount)}); }
    STDMETHODIMP RemoveAllItems() override { return Hit(9); }
    STDMETHODIMP GetItemProperty(LONG index, LONG id, VARIANT* pValue) override
    {
        return Hit(11, {index, id, P(pValue)});
    }
    STDMETHODIMP PutItemProperty(LONG index, LONG id, VARIANT value) override
    {
        // A VARIANT doesn't fit into an intptr_t, so its type tag and its lVal stand for it as two
        // entries. That reads the payload properly for VT_I4, the type the tests send: I4(4) is
        // recorded as VT_I4, 4.
        return Hit(13, {index, id, value.vt, value.lVal});
    }
    STDMETHODIMP GetItem(LONG index, const GUID* riid, void** ppv) override
    {
        return Hit(14, {index, P(riid), P(ppv)});
    }
};

// Slots 7 to 10 are left to the interface. The test calls them with arguments, which is why it
// spells out those rows instead of using NoArgs.
class AudioControlProbe : public IKavCsAudioControl, public Recorder {
public:
    PROBE_IUNKNOWN
    STDMETHODIMP SetVolume(LONG v) override { return Hit(3, {v}); }
    STDMETHODIMP GetVolume(LONG* p) override { return Hit(4, {P(p)}); }
    STDMETHODIMP SetBalance(LONG v) override { return Hit(5, {v}); }
    STDMETHODIMP GetBalance(LONG* p) override { return Hit(6, {P(p)}); }
};

class DeviceClassProbe : public IKavCsDeviceClass, public Recorder {
public:
    PROBE_IUNKNOWN
    STDMETHODIMP EnumDevices(const GUID* riidFilter, IKavCsMedia* filter, const GUID* riid, void** ppv) override
    {
        return Hit(3, {P(riidFilter), P(filter), P(riid), P(ppv)});
    }
    STDMETHODIMP SetDeviceCallback(const GUID* riid, IUnknown* pUnk) override { return Hit(4, {P(riid), P(pUnk)}); }
    STDMETHODIMP OnDeviceChange(ULONG message, ULONG wParam, void* lParam) override
    {
        // ULONG to intptr_t is a narrowing conversion where intptr_t has 32 bits, and braces
        // reject it, hence the casts. The LONG arguments of the other probes need none.
        return Hit(5, {static_cast<intptr_t>(message), static_cast<intptr_t>(wParam), P(lParam)});
    }
};

class TrackControlProbe : public IKavCsTrackControl, public Recorder {
public:
    PROBE_IUNKNOWN
    STDMETHODIMP GetTrackCount(LONG* p) override { return Hit(3, {P(p)}); }
    STDMETHODIMP SetPlayMode(LONG mode) override { return Hit(4, {mode}); }
    STDMETHODIMP GetPlayMode(LONG* p) override { return Hit(5, {P(p)}); }
    STDMETHODIMP NextTrack() override { return Hit(6); }
    STDMETHODIMP PreviousTrack() override { return Hit(7); }
    STDMETHODIMP SelectTrack(LONG track) override { return Hit(8, {track}); }
    STDMETHODIMP SetPlayRange(LONG first, LONG last) override { return Hit(9, {first, last}); }
    STDMETHODIMP GetCurrentTrack(LONG* p) override { return Hit(10, {P(p)}); }
    STDMETHODIMP SetTrackOrder(LONG count, LONG* tracks) override { return Hit(11, {count, P(tracks)}); }
};

// The slots run from 3 to 12 without a gap. Several methods take a row of pointers that look alike
// at the binary level, so the recorded order is what reveals two exchanged arguments.
class PlayerGraphProbe : public IKavCsPlayerGraph, public Recorder {
public:
    PROBE_IUNKNOWN
    STDMETHODIMP InsertFilter(const GUID* clsid, LPCWSTR name, LPCWSTR inputPin, LPCWSTR outputPin, const GUID* riid,
                              void** ppv) override
    {
        return Hit(3, {P(clsid), P(name), P(inputPin), P(outputPin), P(riid), P(ppv)});
    }
    STDMETHODIMP FindAudioFilter(const GUID* riid, void** ppv) override { return Hit(4, {P(riid), P(ppv)}); }
    STDMETHODIMP FindVideoFilter(const GUID* riid, void** ppv) override { return Hit(5, {P(riid), P(ppv)}); }
    STDMETHODIMP QueryGraphInterface(const GUID* riid, void** ppv) override { return Hit(6, {P(riid), P(ppv)}); }
    STDMETHODIMP FindFilter(LPCWSTR name, const GUID* riid, void** ppv) override
    {
        return Hit(7, {P(name), P(riid), P(ppv)});
    }
    STDMETHODIMP CreateGraph() override { return Hit(8); }
    STDMETHODIMP ReleaseGraph() override { return Hit(9); }
    STDMETHODIMP ConnectPins(const GUID* riid1, IUnknown* filter1, LPCWSTR pin1, const GUID* riid2, IUnknown* filter2,
                             LPCWSTR pin2) override
    {
        return Hit(10, {P(riid1), P(filter1), P(pin1), P(riid2), P(filter2), P(pin2)});
    }
    STDMETHODIMP AddFilter(const GUID* clsid, void* reserved, IBaseFilter** ppFilter) override
    {
        return Hit(11, {P(clsid), P(reserved), P(ppFilter)});
    }
    STDMETHODIMP DisconnectPin(const GUID* riidFilter, IUnknown* filter, LPCWSTR pin, const GUID* riidPin, void** ppPin,
                               void** ppConnectedPin) override
    {
        return Hit(12, {P(riidFilter), P(filter), P(pin), P(riidPin), P(ppPin), P(ppConnectedPin)});
    }
};

class PlayerOpenProbe : public IKavCsPlayerOpen, public Recorder {
public:
    PROBE_IUNKNOWN
    STDMETHODIMP OpenForPlay(LONG flag) override { return Hit(3, {flag}); }
    STDMETHODIMP SetPlayerValue(LONG value) override { return Hit(4, {value}); }
};

// The key is noted as an address and never read or freed, so the test may pass a pointer that
// isn't a real BSTR.
class ConverterCallbackProbe : public IKavCsConverterCallback, public Recorder {
public:
    PROBE_IUNKNOWN
    STDMETHODIMP OnEvent(BSTR key, LONG event, LONG state, VARIANT data) override
    {
        return Hit(3, {P(key), event, state, data.vt, data.lVal});
    }
};

class DeviceCallbackProbe : public IKavCsDeviceCallback, public Recorder {
public:
    PROBE_IUNKNOWN
    STDMETHODIMP OnDeviceEvent(const GUID* riid, IUnknown* device, LONG event, VARIANT data) override
    {
        return Hit(3, {P(riid), P(device), event, data.vt, data.lVal});
    }
};

// Distinct stand-in pointers: the probes record them and never follow them.
template <typename T = void> T* Fake(intptr_t n)
{
    // Fake(1) is 0x10010 and Fake(2) is 0x10020, whatever T is, so P(Fake(1)) in an expected list
    // equals a typed Fake<IUnknown>(1) sent through a slot. None is null for the small positive n
    // used here.
    return reinterpret_cast<T*>(0x10000 + n * 0x10);
}

VARIANT I4(LONG value)
{
    VARIANT v;
    ::VariantInit(&v);
    // VT_I4 holds its value inline and owns nothing, so the copies passed by value need no
    // VariantClear.
    v.vt = VT_I4;
    v.lVal = value;
    return v;
}

// One expected hit. `call` takes the object as void* because CallSlot works from that alone;
// `expected` lists the arguments as the probe's Hit lists them, with a VARIANT as two entries.
struct NamedSlot {
    int slot;
    std::function<HRESULT(void*)> call;
    Args expected;
};

struct Placeholder {
    int slot;
    std::function<HRESULT(void*)> call;
    HRESULT expected;
};

// Every named slot reaches its method with its arguments; every placeholder answers its default and
// reaches none.
void CheckSlots(void* object, Recorder& recorder, const std::vector<NamedSlot>& named,
                const std::vector<Placeholder>& placeholders)
{
    for (const NamedSlot& row : named) {
        // All rows share the checks below, so the trace is what names the failing slot in the
        // output.
        SCOPED_TRACE("slot " + std::to_string(row.slot));
        recorder.calls.clear();
        // If the vtable is out of order, this shows the method that ran: calling 8 and getting
        // 0x00040109 means the method meant for 9 sits there.
        EXPECT_EQ(SlotResult(row.slot), row.call(object));
        // Fatal, because calls[0] below needs an element. It leaves CheckSlots only: the remaining
        // rows and the placeholders are skipped, while the calling test goes on with its next
        // table.
        ASSERT_EQ(1u, recorder.calls.size());
        EXPECT_EQ(row.slot, recorder.calls[0].slot);
        EXPECT_EQ(row.expected, recorder.calls[0].args);
    }
    for (const Placeholder& row : placeholders) {
        SCOPED_TRACE("placeholder slot " + std::to_string(row.slot));
        recorder.calls.clear();
        EXPECT_EQ(row.expected, row.call(object));
        // The HRESULT shows what was answered; this shows that no probe method took the call.
        EXPECT_TRUE(recorder.calls.empty());
    }
}

// For placeholders called without arguments. `slot` is captured by value, as the lambda outlives
// this call inside the table.
Placeholder NoArgs(int slot, HRESULT expected = E_NOTIMPL)
{
    return {slot, [slot](void* o) { return CallSlot(o, slot); }, expected};
}

TEST(ContractSlots, ManagerSlotsAsTheMusicModuleAndThePluginsCallThem)
{
    ManagerProbe probe;
    // The cast fixes the subobject before the type is lost: CallSlot reads the vtable pointer
    // straight from this address.
    void* it = static_cast<IKavCsManager*>(&probe);
    const GUID* media = &IID_IKavCsMedia;
    CheckSlots(
        it, probe,
        {{3, [](void* o) { return CallSlot(o, 3, LONG{0}, LONG{4}, LONG{0}, LONG{0}); }, {0, 4, 0, 0}},
         {8,
          [=](void* o) { return CallSlot(o, 8, media, Fake<IKavCsMedia>(1), &IID_IKavCsObject, Fake<void*>(2)); },
          {P(media), P(Fake(1)), P(&IID_IKavCsObject), P(Fake(2))}},
         {9,
          [=](void* o) {
              // The two media ids are the same pointer, so Fake(1) and Fake(2) are what tell the
              // source from the destination, and Fake(3) marks the result pointer.
              return CallSlot(o, 9, media, Fake<IKavCsMedia>(1), media, Fake<IKavCsMedia>(2), &IID_IKavCsConverter,
                              Fake<void*>(3));
          },
          {P(media), P(Fake(1)), P(media), P(Fake(2)), P(&IID_IKavCsConverter), P(Fake(3))}},
         {11,
          [=](void* o) { return CallSlot(o, 11, media, Fake<IKavCsMedia>(1), media, Fake<void*>(2)); },
          {P(media), P(Fake(1)), P(media), P(Fake(2))}},
         {12,
          [=](void* o) { return CallSlot(o, 12, media, Fake<IKavCsMedia>(1), &IID_IKavCsMediaList, Fake<void*>(2)); },
          {P(media), P(Fake(1)), P(&IID_IKavCsMediaList), P(Fake(2))}},
         {13,
          [](void* o) { return CallSlot(o, 13, &IID_IKavCsDeviceCallback, Fake<IUnknown>(1)); },
          {P(&IID_IKavCsDeviceCallback), P(Fake(1))}},
         {14, [=](void* o) { return CallSlot(o, 14, LONG{1}, media, Fake<void*>(1)); }, {1, P(media), P(Fake(1))}}},
        {NoArgs(4), NoArgs(5), NoArgs(6), NoArgs(7), NoArgs(10)});
}

TEST(ContractSlots, MediaListSlotsIncludingTheDeviceListsNineAndFourteen)
{
    MediaListProbe probe;
    void* it = static_cast<IKavCsMediaList*>(&probe);
    // Named and placeholder rows together cover slots 3 to 14 with no gap, so a method inserted in
    // the middle of the interface shifts the rows after it.
    CheckSlots(it, probe,
               {{3, [](void* o) { return CallSlot(o, 3, LONG{7}); }, {7}},
                {4, [](void* o) { return CallSlot(o, 4, Fake<LONG>(1)); }, {P(Fake(1))}},
                {9, [](void* o) { return CallSlot(o, 9); }, {}},
                {11,
                 [](void* o) { return CallSlot(o, 11, LONG{2}, LONG{kavcs::kPropTitle}, Fake<VARIANT>(1)); },
                 {2, kavcs::kPropTitle, P(Fake(1))}},
                {13,
                 [](void* o) { return CallSlot(o, 13, LONG{1}, LONG{kavcs::kPropDrive}, I4(4)); },
                 {1, kavcs::kPropDrive, VT_I4, 4}},
                {14,
                 [](void* o) { return CallSlot(o, 14, LONG{0}, &IID_IKavCsMedia, Fake<void*>(1)); },
                 {0, P(&IID_IKavCsMedia), P(Fake(1))}}},
               {NoArgs(5), NoArgs(6), NoArgs(7), NoArgs(8), NoArgs(10), NoArgs(12)});
}

TEST(ContractSlots, AudioControlSlotsAndItsReservedOnes)
{
    AudioControlProbe probe;
    void* it = static_cast<IKavCsAudioControl*>(&probe);
    // The negative levels check the sign as well: LONG to intptr_t keeps -600 as -600 even where
    // intptr_t is 64 bits wide. The reserved slots are called with arguments too, two for slot 10
    // and one for each of the others.
    CheckSlots(it, probe,
               {{3, [](void* o) { return CallSlot(o, 3, LONG{-600}); }, {-600}},
                {4, [](void* o) { return CallSlot(o, 4, Fake<LONG>(1)); }, {P(Fake(1))}},
                {5, [](void* o) { return CallSlot(o, 5, LONG{-10000}); }, {-10000}},
                {6, [](void* o) { return CallSlot(o, 6, Fake<LONG>(2)); }, {P(Fake(2))}}},
               {{7, [](void* o) { return CallSlot(o, 7, LONG{1}); }, E_NOTIMPL},
                {8, [](void* o) { return CallSlot(o, 8, LONG{1}); }, E_NOTIMPL},
                {9, [](void* o) { return CallSlot(o, 9, LONG{1}); }, E_NOTIMPL},
                {10, [](void* o) { return CallSlot(o, 10, LONG{1}, LONG{2}); }, E_NOTIMPL}});
}

TEST(ContractSlots, DeviceClassSlotsAndItsReservedSlotThatSucceeds)
{
    DeviceClassProbe probe;
    void* it = static_cast<IKavCsDeviceClass*>(&probe);
    // Slot 6 must answer S_OK, not the 0x00040106 that a recorded method there would return; both
    // are success codes, so the exact comparison matters.
    CheckSlots(it, probe,
               {{3,
                 [](void* o) {
                     return CallSlot(o, 3, &IID_IKavCsMedia, Fake<IKavCsMedia>(1), &IID_IKavCsMediaList,
                                     Fake<void*>(2));
                 },
                 {P(&IID_IKavCsMedia), P(Fake(1)), P(&IID_IKavCsMediaList), P(Fake(2))}},
                {4,
                 [](void* o) { return CallSlot(o, 4, &IID_IKavCsDeviceCallback, Fake<IUnknown>(1)); },
                 {P(&IID_IKavCsDeviceCallback), P(Fake(1))}},
                {5,
                 [](void* o) { return CallSlot(o, 5, ULONG{WM_DEVICECHANGE}, ULONG{0x8000}, Fake(1)); },
                 {WM_DEVICECHANGE, 0x8000, P(Fake(1))}}},
               {NoArgs(6, S_OK)});
}

TEST(ContractSlots, TrackControlPlayerGraphAndPlayerOpenSlots)
{
    TrackControlProbe track;
    CheckSlots(static_cast<IKavCsTrackControl*>(&track), track,
               {{3, [](void* o) { return CallSlot(o, 3, Fake<LONG>(1)); }, {P(Fake(1))}},
                {4, [](void* o) { return CallSlot(o, 4, LONG{2}); }, {2}},
                {5, [](void* o) { return CallSlot(o, 5, Fake<LONG>(1)); }, {P(Fake(1))}},
                {6, [](void* o) { return CallSlot(o, 6); }, {}},
                {7, [](void* o) { return CallSlot(o, 7); }, {}},
                {8, [](void* o) { return CallSlot(o, 8, LONG{5}); }, {5}},
                {9, [](void* o) { return CallSlot(o, 9, LONG{1}, LONG{99}); }, {1, 99}},
                {10, [](void* o) { return CallSlot(o, 10, Fake<LONG>(1)); }, {P(Fake(1))}},
                {11, [](void* o) { return CallSlot(o, 11, LONG{3}, Fake<LONG>(2)); }, {3, P(Fake(2))}}},
               {});

    PlayerGraphProbe graph;
    // Any address would do here, since the probe doesn't read the GUID; one pointer serves as
    // class id, filter id and pin id.
    const GUID* filter = &IID_IUnknown;
    CheckSlots(static_cast<IKavCsPlayerGraph*>(&graph), graph,
               {{3,
                 [=](void* o) {
                     // The three strings are Fakes 1 to 3, so a swap of name, input pin and output
                     // pin changes the recorded order although their types are the same.
                     return CallSlot(o, 3, filter, Fake<const wchar_t>(1), Fake<const wchar_t>(2),
                                     Fake<const wchar_t>(3), filter, Fake<void*>(4));
                 },
                 {P(filter), P(Fake(1)), P(Fake(2)), P(Fake(3)), P(filter), P(Fake(4))}},
                {4, [=](void* o) { return CallSlot(o, 4, filter, Fake<void*>(1)); }, {P(filter), P(Fake(1))}},
                {5, [=](void* o) { return CallSlot(o, 5, filter, Fake<void*>(1)); }, {P(filter), P(Fake(1))}},
                {6, [=](void* o) { return CallSlot(o, 6, filter, Fake<void*>(1)); }, {P(filter), P(Fake(1))}},
                {7,
                 [=](void* o) { return CallSlot(o, 7, Fake<const wchar_t>(1), filter, Fake<void*>(2)); },
                 {P(Fake(1)), P(filter), P(Fake(2))}},
                {8, [](void* o) { return CallSlot(o, 8); }, {}},
                {9, [](void* o) { return CallSlot(o, 9); }, {}},
                {10,
                 [=](void* o) {
                     return CallSlot(o, 10, filter, Fake<IUnknown>(1), Fake<const wchar_t>(2), filter,
                                     Fake<IUnknown>(3), Fake<const wchar_t>(4));
                 },
                 {P(filter), P(Fake(1)), P(Fake(2)), P(filter), P(Fake(3)), P(Fake(4))}},
                {11,
                 [=](void* o) { return CallSlot(o, 11, filter, Fake(1), Fake<IBaseFilter*>(2)); },
                 {P(filter), P(Fake(1)), P(Fake(2))}},
                {12,
                 [=](void* o) {
                     return CallSlot(o, 12, filter, Fake<IUnknown>(1), Fake<const wchar_t>(2), filter, Fake<void*>(3),
                                     Fake<void*>(4));
                 },
                 {P(filter), P(Fake(1)), P(Fake(2)), P(filter), P(Fake(3)), P(Fake(4))}}},
               {});

    PlayerOpenProbe open;
    CheckSlots(static_cast<IKavCsPlayerOpen*>(&open), open,
               {{3, [](void* o) { return CallSlot(o, 3, LONG{1}); }, {1}},
                {4, [](void* o) { return CallSlot(o, 4, LONG{42}); }, {42}}},
               {});
}

// The callbacks take a VARIANT by value: its sixteen bytes travel on the stack between the key or device
// and nothing after them, so a misdeclared callback reads the wrong event, state or value.
TEST(ContractSlots, CallbacksReceiveTheirVariantByValue)
{
    ConverterCallbackProbe converter;
    CheckSlots(static_cast<IKavCsConverterCallback*>(&converter), converter,
               {{3,
                 [](void* o) {
                     // 0x1234 sits behind the type tag in the copied VARIANT, so seeing it in the
                     // last entry shows that event, state and data were all read from the right
                     // places.
                     return CallSlot(o, 3, Fake<OLECHAR>(1), LONG{kavcs::kEventItemEnded}, LONG{kavcs::kStateStopped},
                                     I4(0x1234));
                 },
                 {P(Fake(1)), kavcs::kEventItemEnded, kavcs::kStateStopped, VT_I4, 0x1234}}},
               {});

    DeviceCallbackProbe device;
    CheckSlots(static_cast<IKavCsDeviceCallback*>(&device), device,
               {{3,
                 [](void* o) {
                     return CallSlot(o, 3, &IID_IKavCsMedia, Fake<IUnknown>(1), LONG{kavcs::kDiscInserted}, I4(0));
                 },
                 {P(&IID_IKavCsMedia), P(Fake(1)), kavcs::kDiscInserted, VT_I4, 0}}},
               {});
}

} // namespace
