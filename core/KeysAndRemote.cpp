// Keys, media keys and the remote control: turned into music commands (through the common message), keys
// for the movie and the quit prompt.
#include "core/ExitMessageBox.h"
#include "core/FlashManager.h"
#include "base/CommonMessage.h"
#include "contracts/applist/AppList.h"
#include "framework/WinApp.h"

#include "BridgeTrace.h"
#include "base/TextCompare.h"

using bridge::TraceCall;
using bridge::TraceResult;

// RegisterWindowMessageW gives every process that registers the same string the same number, so
// the sender of remote events and this window agree without a fixed value.
const UINT CFlashManager::kRemoteMessage = ::RegisterWindowMessageW(applist::kRemoteMessage);

namespace {

const UINT kFlashKey = 255;
// The lParam of a released key: repeat count 1, with the previous-state and transition bits (30
// and 31) set.
const LPARAM kKeyUpFlags = static_cast<LPARAM>(0xC0000001u);

const UINT kQuitPromptString = 256;
// The second button, No, is the default, so a stray Enter does not quit.
const UINT kQuitPromptType = MB_YESNO | MB_ICONEXCLAMATION | MB_DEFBUTTON2;

const WPARAM kRemoteButtonUp = 0;
const WPARAM kRemoteButtonDown = 1;
const WPARAM kRemoteAppListState = 0x1000;
const WPARAM kRemoteAppListNotice = 0x1010;
const int kMaxAppListAttempts = 5;
// Registration attempts answering the service's notices, in this process.
int g_appListAttempts = 0;

// GetKeyState answers as of the message being handled, not the keyboard's present state, so a
// queued shortcut is still judged by the modifiers held when it was typed.
bool IsHeld(int key)
{
    return (::GetKeyState(key) & 0x8000) != 0;
}

void PostKey(HWND window, UINT msg, WPARAM key)
{
    if (window) {
        ::PostMessageW(window, msg, key, msg == WM_KEYUP ? kKeyUpFlags : 0);
    }
}

void PostKeyDownUp(HWND window, WPARAM key)
{
    PostKey(window, WM_KEYDOWN, key);
    PostKey(window, WM_KEYUP, key);
}

bool IsButtonObject(HWND control)
{
    return EqualsNoCase(fw::CWnd::RuntimeClassNameOf(control), L"CButton");
}

} // namespace

// FALSE leaves the message to its window without CDialog's handling, TRUE swallows it, and
// whatever falls through gets CDialog's own treatment.
BOOL COrvelWindow::PreTranslateMessage(MSG* msg)
{
    const UINT message = msg->message;
    const WPARAM key = msg->wParam;
    if ((message == WM_KEYDOWN || message == WM_KEYUP) && key == VK_RETURN) {
        return FALSE;
    }
    // Windows reports F10 as a system key, which is why it is tested here and not with F6 to F9
    // below.
    if (message == WM_SYSKEYDOWN && key == VK_F10) {
        PostCommonMessage(WP_MUSIC_VOLUME, 1);
        PostCommonMessage(WP_FLASH_KEY);
        return FALSE;
    }
    if (message == WM_SYSKEYDOWN && key == VK_MENU) {
        PostCommonMessage(WP_FLASH_KEY);
        return FALSE;
    }
    if (key == VK_CONTROL) {
        PostCommonMessage(WP_FLASH_KEY);
        return FALSE;
    }
    // While the cursor is hidden the movie sees no mouse moves. COrvelApp::PreTranslateMessage
    // examines a move before it calls its base class, so swallowing it here does not hide it from
    // the count there.
    if (message == WM_MOUSEMOVE && IsCursorHidden() && m_flashWindow &&
        (msg->hwnd == m_flashWindow || ::IsChild(m_flashWindow, msg->hwnd))) {
        return TRUE;
    }
    if (message == WM_KEYDOWN) {
        switch (key) {
        case VK_LEFT:
        case VK_RIGHT:
            // Ctrl+Right posts 16 and Ctrl+Left 17; with Shift they post 0x8000 and 0x10000. An
            // arrow without Ctrl goes on to CDialog.
            if (IsHeld(VK_CONTROL)) {
                const bool right = key == VK_RIGHT;
                if (IsHeld(VK_SHIFT)) {
                    // A held key repeats: one command at a time, until the last one has run.
                    int& once = right ? m_fastForwardOnce : m_rewindOnce;
                    if (!once) {
                        once = 1;
                        PostCommonMessage(WP_MUSIC_CONTROL, right ? 0x8000 : 0x10000);
                    }
                } else {
                    PostCommonMessage(WP_MUSIC_CONTROL, right ? 16 : 17);
                }
                return TRUE;
            }
            break;
        case VK_F6:
            // Remote button 513 sets the flag when pressed during playback. An F6 arriving before
            // its release is then used up here without posting a command.
            if (m_suppressF6) {
                m_suppressF6 = 0;
            } else {
                PostCommonMessage(WP_MUSIC_CONTROL, 8);
            }
            return FALSE;
        case VK_F7:
            PostCommonMessage(WP_MUSIC_CONTROL, 2);
            return FALSE;
        case VK_F8:
            PostCommonMessage(WP_MUSIC_VOLUME, 0);
            return FALSE;
        case VK_F9:
            PostCommonMessage(WP_MUSIC_VOLUME, -1);
            return FALSE;
        default:
            break;
        }
    }
    return CDialog::PreTranslateMessage(msg);
}

void CFlashManager::PostFlashKey255(bool withKeyUp)
{
    if (m_flashWindow) {
        ::PostMessageW(m_flashWindow, WM_KEYDOWN, kFlashKey, 0);
        if (withKeyUp) {
            ::PostMessageW(m_flashWindow, WM_KEYUP, kFlashKey, 0);
        }
    }
}

void CFlashManager::AskToQuit()
{
    TraceCall({L"CFlashManager::AskToQuit"});
    // A board that is closing asks nothing.
    if (m_closing) {
        return;
    }
    // A question asked while one is open (a command that its loop dispatched) is dropped: 0.
    const int answer = m_quitQuestion.Show([this] {
        CExitMessageBox box(fw::LoadResString(kQuitPromptString).c_str(), nullptr, kQuitPromptType, this);
        // m_quitBox points at a local object, so it is set only while the box runs and cleared
        // before the box is destroyed.
        m_quitBox = &box;
        const int button = static_cast<int>(box.DoModal());
        m_quitBox = nullptr;
        return button;
    });
    // The box runs its own loop: the window may have been closed meanwhile.
    if (answer == IDYES && ::IsWindow(m_hWnd)) {
        // Posted, not sent, so that the callers, which still use the window's members after this
        // call, can finish before it closes.
        PostMessage(WM_CLOSE);
    }
}

// Commands that break out of the switch post the note and return TRUE. Stop, and Play with no
// music playing, return early without it; Back, the channel commands and unknown ones post it
// themselves and return FALSE.
BOOL CFlashManager::OnAppCommand(LPARAM lParam)
{
    const int command = GET_APPCOMMAND_LPARAM(lParam);
    switch (command) {
    case APPCOMMAND_BROWSER_BACKWARD:
        AskToQuit();
        PostFlashKey255(true);
        return FALSE;
    case APPCOMMAND_VOLUME_MUTE:
        TraceCall({L"CMusicModule::ToggleMute"});
        TraceResult(m_music.ToggleMute(), L"CMusicModule::ToggleMute");
        PostFlashKey255(true);
        return TRUE;
    case APPCOMMAND_VOLUME_DOWN:
        TraceCall({L"CMusicModule::VolumeDown"});
        TraceResult(m_music.VolumeDown(), L"CMusicModule::VolumeDown");
        break;
    case APPCOMMAND_VOLUME_UP:
        TraceCall({L"CMusicModule::VolumeUp"});
        TraceResult(m_music.VolumeUp(), L"CMusicModule::VolumeUp");
        break;
    case APPCOMMAND_MEDIA_NEXTTRACK:
        PostCommonMessage(WP_MUSIC_CONTROL, 16);
        break;
    case APPCOMMAND_MEDIA_PREVIOUSTRACK:
        PostCommonMessage(WP_MUSIC_CONTROL, 17);
        break;
    case APPCOMMAND_MEDIA_STOP:
        // Through the key handler, which turns F7 into stop.
        PostKeyDownUp(m_flashWindow, VK_F7);
        return TRUE;
    case APPCOMMAND_MEDIA_PLAY_PAUSE:
        PostKeyDownUp(m_hWnd, VK_F6);
        break;
    case APPCOMMAND_MEDIA_PLAY:
        // Play uses the same F6 as play/pause, so it is sent only while nothing plays. The flag is
        // cleared first, or PreTranslateMessage would use this F6 up.
        if (IsMusicPlaying()) {
            break;
        }
        m_suppressF6 = 0;
        PostKeyDownUp(m_flashWindow, VK_F6);
        return TRUE;
    case APPCOMMAND_MEDIA_PAUSE:
        PostCommonMessage(WP_MUSIC_CONTROL, 3);
        break;
    case APPCOMMAND_MEDIA_FAST_FORWARD:
        if (!m_fastForwardOnce) {
            m_fastForwardOnce = 1;
            PostCommonMessage(WP_MUSIC_CONTROL, 0x8000);
        }
        break;
    case APPCOMMAND_MEDIA_REWIND:
        if (!m_rewindOnce) {
            m_rewindOnce = 1;
            PostCommonMessage(WP_MUSIC_CONTROL, 0x10000);
        }
        break;
    case APPCOMMAND_MEDIA_CHANNEL_UP:
    case APPCOMMAND_MEDIA_CHANNEL_DOWN: {
        const WPARAM arrow = command == APPCOMMAND_MEDIA_CHANNEL_UP ? VK_DOWN : VK_UP;
        // Ctrl must enclose the arrow, because the messages arrive in the order posted. Posting
        // them does not change what GetKeyState reports, so IsHeld does not see this Ctrl.
        PostKey(m_flashWindow, WM_KEYDOWN, VK_CONTROL);
        PostKeyDownUp(m_flashWindow, arrow);
        PostKey(m_flashWindow, WM_KEYUP, VK_CONTROL);
        PostFlashKey255(false);
        return FALSE;
    }
    default:
        PostFlashKey255(false);
        return FALSE;
    }
    PostFlashKey255(false);
    return TRUE;
}

LRESULT CFlashManager::OnMixerChange()
{
    TraceCall({L"CMusicModule::OnVolumeChanged"});
    TraceResult(m_music.OnVolumeChanged(), L"CMusicModule::OnVolumeChanged");
    return 0;
}

// Events are sorted first: app-list state, app-list notices, then button presses and releases;
// others are ignored. A button goes to the open popup if there is one, otherwise to the movie.
LRESULT CFlashManager::OnRemoteCommand(WPARAM event, LPARAM code)
{
    // GetLastActivePopup returns the window itself when it has no popup, hence the comparison.
    // With the quit box open, the target is the control with the focus in this thread, which may
    // be null.
    HWND popup = ::GetLastActivePopup(m_hWnd);
    const bool popupOpen = popup && popup != m_hWnd;
    HWND control = popupOpen ? ::GetFocus() : m_flashWindow;

    if (event == kRemoteAppListState) {
        if (code == 0x1001) {
            m_appListRegistered = 1;
            m_appListInFront = 1;
        } else if (code == 0x1002) {
            m_appListInFront = 0;
        }
        return 0;
    }
    if (event == kRemoteAppListNotice) {
        // Five notices use up the attempts, including those that find the list not loaded; a sixth
        // is ignored for the rest of the process, as is a notice that comes after state 0x1001.
        if (code >= 0x1010 && code <= 0x1015 && !m_appListRegistered && g_appListAttempts < kMaxAppListAttempts) {
            ++g_appListAttempts;
            if (m_appList.IsLoaded()) {
                m_appList.RegisterAppList(m_hWnd);
            }
        }
        return 0;
    }
    if (event != kRemoteButtonDown && event != kRemoteButtonUp) {
        return 0;
    }
    const bool down = event == kRemoteButtonDown;
    const UINT keyMessage = down ? WM_KEYDOWN : WM_KEYUP;

    if (popupOpen) {
        if (control) {
            if (code >= 1025 && code <= 1028) {
                // Code 1027 gives index 2, VK_RIGHT. The range test above keeps the index within
                // the four entries, so the two must change together.
                static const WPARAM arrows[] = {VK_UP, VK_LEFT, VK_RIGHT, VK_DOWN};
                PostKey(control, keyMessage, arrows[code - 1025]);
            } else if (code == 1029) {
                if (IsButtonObject(control)) {
                    ::PostMessageW(control, keyMessage, VK_SPACE, down ? 8 : kKeyUpFlags);
                    // With the id in the low word and 0 in the high word this is BN_CLICKED, so
                    // the popup learns of the click on the press; the release posts only the
                    // key-up.
                    if (down) {
                        ::PostMessageW(popup, WM_COMMAND, static_cast<WPARAM>(::GetDlgCtrlID(control)),
                                       reinterpret_cast<LPARAM>(control));
                    }
                } else {
                    PostKey(control, keyMessage, VK_RETURN);
                }
            }
        } else if (code == 1029) {
            PostKey(popup, keyMessage, VK_RETURN);
        }
        return 0;
    }

    if (down) {
        if (code >= 1 && code <= 9) {
            PostKey(control, WM_KEYDOWN, '0' + code);
        } else {
            switch (code) {
            case 10:
                PostKey(control, WM_KEYDOWN, '0');
                break;
            case 14:
                // Ctrl stays down until the release branch posts the key-ups in reverse order.
                PostKey(control, WM_KEYDOWN, VK_CONTROL);
                PostKey(control, WM_KEYDOWN, VK_DOWN);
                break;
            case 15:
                PostKey(control, WM_KEYDOWN, VK_CONTROL);
                PostKey(control, WM_KEYDOWN, VK_UP);
                break;
            case 513:
                // Pressed during playback it only sets the flag, and the release sends nothing and
                // clears it. Otherwise the press posts F6 down and the release sends F6 up.
                if (IsMusicPlaying()) {
                    m_suppressF6 = 1;
                } else {
                    m_suppressF6 = 0;
                    PostKey(control, WM_KEYDOWN, VK_F6);
                }
                break;
            case 514:
                TraceCall({L"CMusicModule::Rewind"});
                TraceResult(m_music.Rewind(), L"CMusicModule::Rewind");
                // The press acts at once, and the timer runs while the button is held. A nonzero
                // id means it already runs, so a repeated press does not start it again.
                if (!m_rewindTimer) {
                    m_rewindTimer = ::SetTimer(m_hWnd, kRewindTimerId, kRepeatTimerInterval, nullptr);
                }
                break;
            case 515:
                TraceCall({L"CMusicModule::FastForward"});
                TraceResult(m_music.FastForward(), L"CMusicModule::FastForward");
                if (!m_fastForwardTimer) {
                    m_fastForwardTimer = ::SetTimer(m_hWnd, kFastForwardTimerId, kRepeatTimerInterval, nullptr);
                }
                break;
            case 516:
                PostCommonMessage(WP_MUSIC_CONTROL, 17);
                break;
            case 517:
                PostCommonMessage(WP_MUSIC_CONTROL, 16);
                break;
            case 518:
                PostCommonMessage(WP_MUSIC_CONTROL, 3);
                break;
            case 519:
                PostKey(control, WM_KEYDOWN, VK_F7);
                break;
            case 1025:
                PostKey(control, WM_KEYDOWN, VK_UP);
                break;
            case 1026:
                PostKey(control, WM_KEYDOWN, VK_LEFT);
                break;
            case 1027:
                PostKey(control, WM_KEYDOWN, VK_RIGHT);
                break;
            case 1028:
                PostKey(control, WM_KEYDOWN, VK_DOWN);
                break;
            case 1029:
                PostKey(control, WM_KEYDOWN, VK_RETURN);
                break;
            case 1030:
                PostKey(control, WM_KEYDOWN, VK_BACK);
                // The box runs its loop inside this call, so a release that arrives meanwhile
                // takes the popup branch, and the note after the switch waits for the answer.
                AskToQuit();
                break;
            case 1033:
                AskToQuit();
                break;
            default:
                break;
            }
        }
        PostFlashKey255(false);
        return 0;
    }

    switch (code) {
    case 14:
        PostKey(control, WM_KEYUP, VK_DOWN);
        PostKey(control, WM_KEYUP, VK_CONTROL);
        break;
    case 15:
        PostKey(control, WM_KEYUP, VK_UP);
        PostKey(control, WM_KEYUP, VK_CONTROL);
        break;
    case 513:
        // Sent, not posted: it goes straight to the window procedure, past PreTranslateMessage and
        // ahead of queued messages, and has been handled when the flag is cleared.
        if (!m_suppressF6 && control) {
            ::SendMessageW(control, WM_KEYUP, VK_F6, kKeyUpFlags);
        }
        m_suppressF6 = 0;
        break;
    case 514:
        if (m_rewindTimer) {
            ::KillTimer(m_hWnd, kRewindTimerId);
            m_rewindTimer = 0;
        }
        break;
    case 515:
        if (m_fastForwardTimer) {
            ::KillTimer(m_hWnd, kFastForwardTimerId);
            m_fastForwardTimer = 0;
        }
        break;
    case 518:
        if (control) {
            ::SendMessageW(control, WM_KEYUP, VK_F6, kKeyUpFlags);
        }
        m_suppressF6 = 0;
        break;
    case 519:
        PostKey(control, WM_KEYUP, VK_F7);
        break;
    case 1029:
        PostKey(control, WM_KEYUP, VK_RETURN);
        break;
    default:
        break;
    }
    // Pairs with the key-down that a press posts through PostFlashKey255(false).
    if (m_flashWindow) {
        ::PostMessageW(m_flashWindow, WM_KEYUP, kFlashKey, 0);
    }
    return 0;
}
