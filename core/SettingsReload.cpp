// What the main window does when the settings program has saved changes (cmf.dat and WP_SETTINGS_CHANGED)
// or added a feed from the browser (WP_FEED_ADDED): re-initialise what depends on them and tell the movie
// which modules to reload.
#include "FlashManager.h"

#include "BridgeTrace.h"
#include "framework/Result.h"
#include "base/changes/ChangeFiles.h"

#include <vector>

using bridge::TraceCall;
using bridge::TraceResult;

namespace {

// The general page (the empty name) changes the feeds' settings too.
bool NamesFeeds(const std::wstring& name)
{
    return name.empty() ||
           ::CompareStringOrdinal(name.c_str(), static_cast<int>(name.size()), L"RSS", -1, TRUE) == CSTR_EQUAL;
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

} // namespace

void CFlashManager::ReloadSettings()
{
    TraceCall({L"CFlashManager::ReloadSettings"});
    CSettingChangeList changes;
    // A missing or damaged file gives no names; the flag counts once it could be read.
    (void)ReadChangedModules(changes);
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
