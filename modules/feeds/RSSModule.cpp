#include "RSSModule.h"

// The feed work itself comes with the feed module; until then the commands reach it and end here.

bool CRSSModule::GetRSS(const std::wstring&, IXMLDOMNode*, HWND)
{
    return true;
}

void CRSSModule::GetPodcastCache(const std::wstring&, IXMLDOMNode*) {}

void CRSSModule::GetSetPodcastStatus(const std::wstring&, IXMLDOMNode*) {}

void CRSSModule::CleanupCache() {}
