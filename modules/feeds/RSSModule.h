#pragma once
// The news-feed module of the main window: the movie's feed and podcast commands.
#include <windows.h>
#include <msxml2.h>

#include <string>

class CRSSModule {
public:
    CRSSModule() = default;
    CRSSModule(const CRSSModule&) = delete;
    CRSSModule& operator=(const CRSSModule&) = delete;

    // "getRSS": `args` is the command element, `window` the main window (unused). Always true.
    bool GetRSS(const std::wstring& target, IXMLDOMNode* args, HWND window);
    // "getPodcastCache" and "getsetPodcastStatus".
    void GetPodcastCache(const std::wstring& target, IXMLDOMNode* args);
    void GetSetPodcastStatus(const std::wstring& target, IXMLDOMNode* args);
    // The channel-list clean-up of the per-user feed cache, once at start-up.
    void CleanupCache();
};
