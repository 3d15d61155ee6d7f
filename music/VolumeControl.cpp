/*
 * Drives the system volume through a C++ class exported by Gainwick.dll. The constructor loads the
 * library, resolves its methods by name and only then makes the object; each call passes that
 * object as the explicit first argument. m_init doubles as the sign that the exports were found,
 * so the other methods test it before using their own pointer.
 */
#include "VolumeControl.h"

#include "base/DataFolders.h"
#include "framework/Trace.h"

namespace {

constexpr wchar_t kTraceContext[] = L"volume control";

template <class Fn> Fn Export(HMODULE module, const char* name)
{
    // A missing name gives null here, which the constructor checks for all six.
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

} // namespace

CGainwickVolume::CGainwickVolume()
{
    std::wstring path;
    GetProgramFolderPath(L"Gainwick.dll", path);
    m_library.reset(::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!fw::TraceIfFalse(m_library ? TRUE : FALSE, kTraceContext, L"loading " + path)) {
        return;
    }
    HMODULE module = m_library.get();
    // The library's C++ class, by the names its exports carry.
    m_init = Export<BoolFn>(module, "_ZN9CGainwick4InitEv");
    m_end = Export<VoidFn>(module, "_ZN9CGainwick3EndEv");
    m_getVolume = Export<GetIntFn>(module, "_ZNK9CGainwick9GetVolumeERi");
    m_setVolume = Export<SetIntFn>(module, "_ZN9CGainwick9SetVolumeEi");
    m_getMute = Export<GetBoolFn>(module, "_ZNK9CGainwick7GetMuteERb");
    m_setMute = Export<SetBoolFn>(module, "_ZN9CGainwick7SetMuteEb");
    if (!m_init || !m_end || !m_getVolume || !m_setVolume || !m_getMute || !m_setMute) {
        fw::TraceHr(kTraceContext, L"the exports of " + path, E_NOINTERFACE);
        // One missing export disables the whole object: the calls test only m_init, and no
        // m_object is made, so another pointer that was found must not be used.
        m_init = nullptr;
        return;
    }
    m_object = std::make_unique<CGainwick>();
}

CGainwickVolume::~CGainwickVolume()
{
    // The object's code lives in the library: it goes first.
    m_object.reset();
}

bool CGainwickVolume::Init()
{
    return m_init && m_init(m_object.get());
}

void CGainwickVolume::End()
{
    if (m_init) {
        m_end(m_object.get());
    }
}

bool CGainwickVolume::GetVolume(int& volume)
{
    return m_init && m_getVolume(m_object.get(), volume);
}

bool CGainwickVolume::SetVolume(int volume)
{
    return m_init && m_setVolume(m_object.get(), volume);
}

bool CGainwickVolume::GetMute(bool& mute)
{
    return m_init && m_getMute(m_object.get(), mute);
}

bool CGainwickVolume::SetMute(bool mute)
{
    return m_init && m_setMute(m_object.get(), mute);
}
