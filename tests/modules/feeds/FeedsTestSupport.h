#pragma once
// Helpers of the feed cache and channel list tests: a per-user data folder of the test's own, a podcast
// list that records what it is asked to do, and small XML readers.
#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"
#include "base/DataFolders.h"
#include "base/XmlDoc.h"
#include "modules/feeds/FeedPodcastList.h"

#include <gtest/gtest.h>

namespace feedtest {

// Records "start <url>" (an empty target), "set <url> <on>" and "remove <url>"; an enclosure whose url is
// in `files` has a downloaded file.
class FakePodcasts : public IFeedPodcastList {
public:
    class Item : public IFeedPodcastItem {
    public:
        Item(FakePodcasts& list, std::string url) : m_list(list), m_url(std::move(url)) {}
        int GetLocalPath(std::wstring& path) override
        {
            if (m_list.files.count(m_url) == 0) {
                return 1;
            }
            path = ts::Wide(m_url);
            return 0;
        }
        void StartDownload(const std::wstring& target) override
        {
            m_list.calls.push_back("start " + m_url + (target.empty() ? "" : " " + ts::Utf8(target)));
        }
        void SetDownload(int on) override { m_list.calls.push_back("set " + m_url + " " + std::to_string(on)); }

    private:
        FakePodcasts& m_list;
        std::string m_url;
    };

    IFeedPodcastItem* FindOrAdd(IXMLDOMElement* podcast) override
    {
        std::string url;
        if (!UrlOf(podcast, url)) {
            return nullptr;
        }
        auto& item = m_items[url];
        if (!item) {
            item = std::make_unique<Item>(*this, url);
        }
        return item.get();
    }
    void Remove(IXMLDOMElement* podcast) override
    {
        std::string url;
        if (UrlOf(podcast, url)) {
            calls.push_back("remove " + url);
            m_items.erase(url);
        }
    }

    std::set<std::string> files;
    std::vector<std::string> calls;

private:
    static bool UrlOf(IXMLDOMElement* podcast, std::string& url)
    {
        fw::ComPtr<IXMLDOMNode> attribute;
        std::wstring text;
        if (!podcast || SelectXmlNode(podcast, L"@url", attribute) != S_OK ||
            FAILED(GetXmlNodeText(attribute.Get(), text))) {
            return false;
        }
        url = ts::Utf8(text);
        return true;
    }
    std::map<std::string, std::unique_ptr<Item>> m_items;
};

// A per-user data folder of the test's own, with its "RSS\Cache" folder.
class UserData {
public:
    UserData()
    {
        testhooks::SetAppDataFolder(m_appData.Path());
        m_data = m_appData / L"Norvane Corporation\\Pellux Daytide\\Modules";
        m_cache = m_data + L"\\RSS\\Cache";
        ts::MakeDirs(m_cache);
    }
    ~UserData() { testhooks::SetAppDataFolder(std::wstring()); }
    UserData(const UserData&) = delete;
    UserData& operator=(const UserData&) = delete;

    const std::wstring& Data() const { return m_data; }
    const std::wstring& Cache() const { return m_cache; }
    // A file named relative to the data folder, "/" or "\" as separator.
    std::wstring File(const std::string& name) const
    {
        std::wstring path = m_data + L"\\" + ts::Wide(name);
        for (auto& c : path) {
            if (c == L'/') {
                c = L'\\';
            }
        }
        return path;
    }

private:
    ts::TempDir m_appData;
    std::wstring m_data;
    std::wstring m_cache;
};

// The texts of every node `xpath` selects in the file, in document order; {"<unreadable>"} when it does not load.
inline std::vector<std::string> SelectTexts(IXMLDOMNode* base, const std::wstring& xpath)
{
    std::vector<std::string> texts;
    fw::ComPtr<IXMLDOMNodeList> nodes;
    long count = 0;
    if (FAILED(SelectXmlNodes(base, xpath, nodes)) || FAILED(nodes->get_length(&count))) {
        return {"<bad xpath>"};
    }
    for (long i = 0; i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> node;
        std::wstring text;
        if (nodes->get_item(i, node.Put()) == S_OK && SUCCEEDED(GetXmlNodeText(node.Get(), text))) {
            texts.push_back(ts::Utf8(text));
        }
    }
    return texts;
}

inline std::vector<std::string> FileTexts(const std::wstring& path, const std::wstring& xpath)
{
    CXmlDoc doc;
    if (doc.Create(kXmlFromOutside) != S_OK || doc.LoadFile(path) != S_OK) {
        return {"<unreadable>"};
    }
    return SelectTexts(doc.Get(), xpath);
}

// The text of the first node `xpath` selects, or "<none>".
inline std::string SelectText(IXMLDOMNode* base, const std::wstring& xpath)
{
    fw::ComPtr<IXMLDOMNode> node;
    std::wstring text;
    if (SelectXmlNode(base, xpath, node) != S_OK || FAILED(GetXmlNodeText(node.Get(), text))) {
        return "<none>";
    }
    return ts::Utf8(text);
}

inline std::string Join(const std::vector<std::string>& parts)
{
    std::string text;
    for (const auto& part : parts) {
        text += (text.empty() ? "" : " | ") + part;
    }
    return text;
}

} // namespace feedtest
