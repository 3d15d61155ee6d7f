#pragma once
// A media player core whose media collection answers from a table, for the music library tests (the system's
// media collection is not there under Wine). Not registered: tests hand it to the loader through its seam.
//
// Answered: IWMPCore::get_mediaCollection; IWMPMediaCollection getMediaAtom, getByAttribute,
// getAttributeStringCollection; IWMPPlaylist get_count, get_Item; IWMPMedia getItemInfo, getItemInfoByAtom,
// get_sourceURL; IWMPStringCollection get_count, Item. Everything else is E_NOTIMPL.
//
// Every answered call appends one line to the log: "getMediaAtom\t<name>", "getByAttribute\t<name>\t<value>",
// "getAttributeStringCollection\t<name>\t<type>", "getItemInfo\t<name>", "getItemInfoByAtom\t<name>",
// "get_sourceURL".
#include <windows.h>

#include <wmp.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace mediacollection {

struct Media {
    // Attribute name to value; "MediaType" is "Audio" unless given. "SourceURL" also answers get_sourceURL.
    std::map<std::wstring, std::wstring> info;
    // Attributes whose reads fail (E_FAIL) although they may have a value.
    std::set<std::wstring> failing;
};

class CallLog {
public:
    void Add(const std::wstring& line);
    std::vector<std::wstring> Lines() const;
    size_t Count(const std::wstring& line) const;

private:
    mutable std::mutex m_lock;
    std::vector<std::wstring> m_lines;
};

struct CoreScript {
    std::vector<Media> media;
    // What get_mediaCollection answers; with S_OK and `noCollection` it hands out null.
    HRESULT collectionResult = S_OK;
    bool noCollection = false;
};

// A new core at one reference over the script.
HRESULT CreateCore(const CoreScript& script, std::shared_ptr<CallLog> log, IWMPCore** core);

} // namespace mediacollection
