// What the main window does when the settings program has saved changes (cmf.dat and WP_SETTINGS_CHANGED)
// or added a feed from the browser (WP_FEED_ADDED): re-initialise what depends on them and tell the movie
// which modules to reload.
#include "FlashManager.h"

#include "BridgeTrace.h"
#include "framework/Result.h"
#include "base/changes/ChangeFiles.h"
#include "base/PrivateMessages.h"
#include "base/TextCompare.h"

#include <algorithm>
#include <utility>
#include <vector>

using bridge::TraceCall;
using bridge::TraceResult;

namespace {

// The general page (the empty name) changes the feeds' settings too.
bool NamesFeeds(const std::wstring& name)
{
    return name.empty() || EqualsNoCase(name, L"RSS");
}

// "<arg>" with one "<module>" per name, as the document's own markup; an empty name gives an empty element.
HRESULT ChangedModulesXml(const std::vector<std::wstring>& names, std::wstring& xml)
{
    CXmlDoc doc;
    RETURN_IF_FAILED(doc.Create());
    IXMLDOMDocument2* dom = doc.Get();
    fw::ScopedBstr argTag(L"arg");
    fw::ScopedBstr moduleTag(L"module");
    RETURN_HR_IF(E_OUTOFMEMORY, !argTag.Get() || !moduleTag.Get());
    fw::ComPtr<IXMLDOMElement> arg;
    RETURN_IF_FAILED(dom->createElement(argTag.Get(), arg.Put()));
    for (const std::wstring& name : names) {
        fw::ComPtr<IXMLDOMElement> module;
        RETURN_IF_FAILED(dom->createElement(moduleTag.Get(), module.Put()));
        if (!name.empty()) {
            RETURN_IF_FAILED(SetXmlNodeText(module.Get(), name));
        }
        fw::ComPtr<IXMLDOMNode> appended;
        RETURN_IF_FAILED(arg->appendChild(module.Get(), appended.Put()));
    }
    fw::ComPtr<IXMLDOMNode> appended;
    RETURN_IF_FAILED(dom->appendChild(arg.Get(), appended.Put()));
    return GetXmlNodeXml(dom, xml);
}

// The settings program's list of changes; a missing or damaged file gives no names, and the flag counts once it
// could be read.
CSettingChangeList ReadChanges()
{
    CSettingChangeList changes;
    (void)ReadChangedModules(changes);
    return changes;
}

} // namespace

void CFlashManager::OnSettingsChangedNotice()
{
    if (m_settingsNotices.Arrive([this] { return PostMessage(appmsg::kSettingsChangeNote) != FALSE; })) {
        ReloadSettings();
        return;
    }
    // The list is read now: the settings program may write another before the note comes.
    const CSettingChangeList changes = ReadChanges();
    if (changes.flag == 1) {
        m_pendingChanges.flag = 1;
    }
    for (const std::u16string& name : changes.names) {
        const auto same = [&](const std::u16string& pending) { return EqualsNoCase(FromU16(pending), FromU16(name)); };
        if (std::none_of(m_pendingChanges.names.begin(), m_pendingChanges.names.end(), same)) {
            m_pendingChanges.names.push_back(name);
        }
    }
}

void CFlashManager::OnSettingsChangeNote()
{
    if (m_settingsNotices.NoteArrived() && !m_closing) {
        CSettingChangeList changes;
        std::swap(changes, m_pendingChanges);
        ReloadSettings(changes);
    }
}

void CFlashManager::OnFeedAddedNotice()
{
    if (m_feedNotices.Arrive([this] { return PostMessage(appmsg::kFeedAddedNote) != FALSE; })) {
        OnFeedAdded();
    }
}

void CFlashManager::OnFeedAddedNote()
{
    if (m_feedNotices.NoteArrived() && !m_closing) {
        OnFeedAdded();
    }
}

void CFlashManager::ReloadSettings()
{
    ReloadSettings(ReadChanges());
}

void CFlashManager::ReloadSettings(const CSettingChangeList& changes)
{
    TraceCall({L"CFlashManager::ReloadSettings"});
    if (!changes.names.empty()) {
        std::vector<std::wstring> names;
        for (const std::u16string& name : changes.names) {
            names.push_back(FromU16(name));
        }
        // The document comes first: when it cannot be made, nothing is stopped that the movie would not be
        // told of.
        std::wstring xml;
        const HRESULT hr = ChangedModulesXml(names, xml);
        if (FAILED(hr)) {
            TraceResult(hr, L"the settings-change document");
            return;
        }
        bool feedsChanged = false;
        for (const std::wstring& name : names) {
            if (NamesFeeds(name)) {
                TraceCall({L"CRSSModule::StopWorker"});
                m_rss.StopWorker();
                TraceCall({L"CRSSModule::ClearRequests"});
                m_rss.ClearRequests();
                feedsChanged = true;
            }
        }
        TraceCall({L"CCalendarModule::LoadSettings"});
        m_calendar.LoadSettings();
        CallFlash(L"_root", L"onSettingChanged", xml);
        if (feedsChanged) {
            TraceCall({L"CRSSModule::CleanupCache"});
            m_rss.CleanupCache();
        }
    }
    if (changes.flag == 1) {
        SendWakeupTimerStatus();
    }
}

void CFlashManager::OnFeedAdded()
{
    TraceCall({L"CFlashManager::OnFeedAdded"});
    std::wstring xml;
    const HRESULT hr = ChangedModulesXml({L"RSS"}, xml);
    if (FAILED(hr)) {
        TraceResult(hr, L"the settings-change document");
        return;
    }
    // The movie asks for the feeds again once told; the requests dropped here are never answered.
    TraceCall({L"CRSSModule::StopWorker"});
    m_rss.StopWorker();
    TraceCall({L"CRSSModule::ClearRequests"});
    m_rss.ClearRequests();
    CallFlash(L"_root", L"onSettingChanged", xml);
}
