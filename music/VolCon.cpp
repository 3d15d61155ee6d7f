/*
 * Holds one handle to mixer device 0, opened with a callback window for its change messages. Open
 * probes the device before opening it; the destructor closes whatever is still held.
 */
#include "VolCon.h"

#include "base/NamedMutexGuard.h"
#include "framework/Trace.h"

namespace {

constexpr wchar_t kTraceContext[] = L"mixer link";
// The lock is only ever taken here, around an open or a close on the user-interface thread.
constexpr DWORD kLockBoundMs = 5000;

} // namespace

VolCon::VolCon() : m_lock(::CreateMutexW(nullptr, FALSE, nullptr)) {}

VolCon::~VolCon()
{
    Close();
}

bool VolCon::Open(HWND window)
{
    CMutexGuard lock(m_lock.get(), kLockBoundMs);
    if (!lock.Held()) {
        fw::Trace(kTraceContext, L"the mixer link's lock was not had");
        return false;
    }
    bool opened = false;
    MIXERCAPSW caps = {};
    UINT id = 0;
    MMRESULT result = ::mixerGetDevCapsW(0, &caps, sizeof(caps));
    if (result == MMSYSERR_NOERROR) {
        result = ::mixerGetID(reinterpret_cast<HMIXEROBJ>(static_cast<UINT_PTR>(0)), &id, MIXER_OBJECTF_MIXER);
    }
    // With a mixer already held nothing is opened: the old handle and its window stay, and the
    // answer is false without a trace.
    if (result == MMSYSERR_NOERROR && !m_mixer) {
        HMIXER mixer = nullptr;
        result =
            ::mixerOpen(&mixer, 0, reinterpret_cast<DWORD_PTR>(window), 0, window ? CALLBACK_WINDOW : CALLBACK_NULL);
        if (result == MMSYSERR_NOERROR) {
            m_mixer = mixer;
            opened = true;
        }
    }
    if (result != MMSYSERR_NOERROR) {
        fw::Trace(kTraceContext, L"mixer device 0 not opened: error " + std::to_wstring(result));
    }
    return opened;
}

void VolCon::Close()
{
    // The handle is cleared after closing, so the destructor can follow an explicit Close, and a
    // later Open can open again.
    if (m_mixer) {
        ::mixerClose(m_mixer);
        m_mixer = nullptr;
    }
}
