#include "FlashManager.h"

#include "BridgeTrace.h"
#include "framework/Trace.h"
#include "base/TextCompare.h"

using bridge::NodeXml;
using bridge::Number;
using bridge::TraceCall;
using bridge::TraceResult;
using bridge::WindowText;

namespace {

bool StartsWith(const std::wstring& text, const std::wstring& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

void CFlashManager::OnFSCommand(const std::wstring& command, const std::wstring& args)
{
    if (command == L"undefined") {
        return;
    }
    if (StartsWith(command, CDataFileCommands::kSavePrefix)) {
        m_dataFiles.SaveXmlFile(command, args);
        return;
    }
    if (FAILED(m_command.LoadXml(args))) {
        return;
    }
    // The first child must be the argument element: a declaration or comment in front makes it miss.
    fw::ComPtr<IXMLDOMNode> arg;
    if (m_command.Get()->get_firstChild(arg.Put()) != S_OK || !arg) {
        return;
    }
    std::wstring message;
    if (!SelectXmlText(arg.Get(), L"./msg/text()", message)) {
        return;
    }
    DispatchCommand(message, command, arg.Get(), args);
}

void CFlashManager::DispatchCommand(const std::wstring& message, const std::wstring& target, IXMLDOMNode* arg,
                                    const std::wstring& args)
{
    if (message == L"Quit") {
        PostMessage(WM_CLOSE);
        m_quitting = 1;
    } else if (message == L"OpenSetting") {
        OpenSetting();
    } else if (message == L"Help") {
        ShowHelp();
    } else if (message == L"getSystemStatus") {
        m_statusRequested = 1;
        if (m_busy) {
            TraceCall({L"CMusicModule::SetPowerSavingMode", L"1"});
            m_music.SetPowerSavingMode(true);
            CallFlash(L"_root", L"onPowerSavingMode", L"true");
        }
        SendWakeupTimerStatus();
    } else if (message == L"resizePictureFiles") {
        TraceCall({L"CPhotoModule::ResizePictureFiles", target});
        m_photo.ResizePictureFiles(target);
    } else if (message == L"getTime") {
        if (!m_timeZonesRead) {
            m_timeZonesRead = true;
            TraceResult(m_timeZones.Load(), L"loading the world clock's zones");
        }
        std::wstring xml;
        if (m_timeZones.GetTime(arg, xml)) {
            CallFlash(target, L"onSetTime", xml);
        }
    } else if (message == L"getRSS") {
        TraceCall({L"CRSSModule::GetRSS", target, NodeXml(arg), WindowText(m_hWnd)});
        m_rss.GetRSS(target, arg, m_hWnd);
    } else if (message == L"openURL") {
        std::wstring url;
        if (SelectXmlText(arg, L"./link/text()", url)) {
            OpenURL(url);
        }
    } else if (message == L"getPodcastCache") {
        TraceCall({L"CRSSModule::GetPodcastCache", target, NodeXml(arg)});
        m_rss.GetPodcastCache(target, arg);
    } else if (message == L"getsetPodcastStatus") {
        TraceCall({L"CRSSModule::GetSetPodcastStatus", target, NodeXml(arg)});
        m_rss.GetSetPodcastStatus(target, arg);
    } else if (CMusicModule::IsOwnCommand(message)) {
        // The music module gets the raw argument text, not the parsed document. PostCommand answers E_ABORT
        // by design whatever became of the command, so its answer is no failure; the module traces its own.
        TraceCall({L"CMusicModule::PostCommand", target, L"", args});
        (void)m_music.PostCommand(CFlashCall(target, std::wstring(), args));
    } else if (message == L"refreshPlaylist") {
        if (!m_music.IsRefreshRequested()) {
            m_music.RequestRefresh();
            TraceCall({L"CMusicModule::PostCommand", target, L"", args});
            (void)m_music.PostCommand(CFlashCall(target, std::wstring(), args));
        }
    } else if (message == L"startPump") {
        StartPump(target, arg);
    } else if (message == L"stopPump" || message == L"StopPump") {
        TraceCall({L"CMusicModule::StopPump", target});
        m_music.StopPump(target);
    } else if (message == L"updatePlan") {
        TraceCall({L"CCalendarModule::UpdatePlan", target, NodeXml(arg)});
        m_calendar.UpdatePlan(target, arg);
    } else if (message == L"updateMemo") {
        TraceCall({L"CCalendarModule::UpdateMemo", target, NodeXml(arg)});
        m_calendar.UpdateMemo(target, arg);
    } else if (message == L"updateHoliday") {
        TraceCall({L"CCalendarModule::UpdateHoliday", target, NodeXml(arg), WindowText(m_hWnd)});
        m_calendar.UpdateHoliday(target, arg, m_hWnd);
    } else if (message == L"updateForecast") {
        TraceCall({L"CCalendarModule::UpdateForecast", target, NodeXml(arg), WindowText(m_hWnd)});
        // Always 1: nothing to trace.
        (void)m_calendar.UpdateForecast(target, arg, m_hWnd);
    } else if (message == L"registerModuleTimer") {
        TraceResult(m_moduleTimer.Register(arg, target),
                    L"registerModuleTimer for " + target + L" (no time, or that minute taken)");
    } else if (message == L"modifyXMLFile") {
        m_dataFiles.ModifyXmlFile(arg);
    } else if (message == L"restoreSetting") {
        if (!m_quitting && !m_dataFiles.RestoreSetting(target, arg)) {
            RestoreFailed();
        }
    } else if (message == L"restoreLocale") {
        if (!m_quitting && !m_dataFiles.RestoreLocale(target, arg)) {
            RestoreFailed();
        }
    } else if (message == L"setProcessPriority") {
        SetProcessPriority(arg);
    }
}

void CFlashManager::StartPump(const std::wstring& target, IXMLDOMNode* arg)
{
    fw::ComPtr<IXMLDOMNode> bands;
    if (SelectXmlNode(arg, L"./bands", bands) != S_OK || !bands) {
        return;
    }
    std::wstring text;
    // A band count that cannot be read counts as none.
    (void)GetXmlNodeText(bands.Get(), text);
    int count = _wtoi(text.c_str());
    std::wstring type;
    int csv = SelectXmlText(bands.Get(), L"@type", type) && type == L"csv" ? 1 : 0;
    TraceCall({L"CMusicModule::StartPump", target, Number(count), Number(csv)});
    TraceResult(m_music.StartPump(target, count, csv), L"CMusicModule::StartPump");
}

void CFlashManager::SetProcessPriority(IXMLDOMNode* arg)
{
    std::wstring priority;
    DWORD priorityClass = NORMAL_PRIORITY_CLASS;
    if (SelectXmlText(arg, L"./priority/text()", priority)) {
        if (EqualsNoCase(priority, L"high")) {
            priorityClass = ABOVE_NORMAL_PRIORITY_CLASS;
        } else if (EqualsNoCase(priority, L"low")) {
            priorityClass = BELOW_NORMAL_PRIORITY_CLASS;
        }
    }
    fw::TraceIfFalse(::SetPriorityClass(::GetCurrentProcess(), priorityClass), bridge::kContext, L"SetPriorityClass");
}
