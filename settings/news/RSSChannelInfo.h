#pragma once
// The settings program's side of the channel list `channels.opml`: one channel as the news pages carry it,
// and the file operations of the news pages, the add-site dialog and the feed registration. Every operation
// does its whole read-change-write under the board's own lock of the file and saves safely; the format and
// the lock are the board's (modules/feeds/ChannelList.h).
#include <windows.h>
#include <msxml2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/XmlElementReader.h"
#include "contracts/plv/PlvControls.h"
#include "framework/StopFlag.h"

// The most channels the settings program reads from the file or lets a page add.
constexpr int kMaxChannels = 50;

class CRSSChannelInfo : public PalvoListBoxEx::PalvoListBoxExItem {
public:
    // The title, or the feed URL when the title is empty.
    void GetDisplayName(std::wstring& name) const override;

    // From an outline; false (the record to be dropped) when it is no RSS outline or its xmlUrl is missing or
    // no URL. skipCache leaves the cache attributes out (an imported file's name no cache of ours).
    bool ReadOutline(IXMLDOMElement* outline, bool skipCache);
    // The same from the outline's attributes as a reader gives them.
    bool ReadOutline(const XmlAttributeReader& attribute, bool skipCache);
    [[nodiscard]] HRESULT WriteOutline(IXMLDOMElement* outline) const;
    // Takes over what the board keeps up to date from the stored copy of the same channel.
    void MergeStored(const CRSSChannelInfo& stored);

    std::wstring text;
    std::wstring cachePath;
    std::wstring cacheSize;
    std::wstring xmlUrl;
    std::wstring htmlUrl;
    std::wstring description;
    std::wstring title;
    int matched = 0;
};

using ChannelRecords = std::vector<std::unique_ptr<CRSSChannelInfo>>;

// Every character is one of the URL characters (letters, digits and ;/?:@&=+$,-_.!~*'()%).
bool IsUrlString(const std::wstring& text);
// The one test of a feed's address for every way a feed comes in (the add dialog, the browser, an import): an
// http or https address of URL characters only.
bool IsFeedAddress(const std::wstring& url);
// The address as a browser sends it: spaces and characters beyond ASCII percent-encoded (their UTF-8 bytes);
// everything else as it is.
std::wstring EncodeFeedAddress(const std::wstring& url);
// The largest OPML file an import reads: an export of thousands of feeds.
constexpr DWORD kMaxImportBytes = 4 * 1024 * 1024;
// How long an import reads at most: a file of the largest size takes about a second.
constexpr DWORD kImportTimeBoundMs = 30000;
// A feed's own title may be of any length; the list, channels.opml and arf.dat keep one of at most this many
// characters, whether the title came from the feed or an import.
constexpr size_t kMaxFeedTitle = 256;
// Cuts the title to kMaxFeedTitle characters, never between the two halves of a pair.
void CapFeedTitle(std::wstring& title);

// The news module's cache folder "RSS\Cache" of the per-user data (created when `create`); empty when there
// is none.
std::wstring GetChannelCacheFolder(bool create);

// True when the file holds a channel with this xmlUrl (exact); `count` receives the number of channels in
// the file, untouched when the file has no body.
bool FindChannelByUrl(const std::wstring& cacheFolder, const std::wstring& url, int& count);
// 1 appended, 0 the xmlUrl is there already (nothing written), -1 the file could not be written. A file that
// does not load or has no body is replaced only once a copy of it is kept.
int AddChannel(const std::wstring& cacheFolder, const CRSSChannelInfo& channel);
// The first kMaxChannels valid channels of the file and every garbage entry; false when the file is missing
// or does not load.
bool ReadStoredChannels(const std::wstring& cacheFolder, ChannelRecords& channels, std::vector<std::wstring>& garbage);

class CChannelFileHeader {
public:
    // Fills the header and appends the file's first valid channels to the (empty) list. False when the file
    // is missing or does not load, or lacks opml/@version or head/title (nothing is then listed); such a file
    // is copied aside first (keptCopy), as the next save replaces it.
    bool LoadList(const std::wstring& cacheFolder, ChannelRecords& list);
    // Rewrites the file from the header and the list, merging what the board stored meanwhile into the
    // entries; removed channels' cache files become garbage entries. A file that LoadList could not read is
    // replaced only once a copy of it is kept. False leaves the file as it was.
    bool SaveList(const std::wstring& cacheFolder, ChannelRecords& list);

    std::wstring title;
    std::wstring version;
    // The copy that the last load kept of a file it found but could not read (KeepUnreadableCopy); empty when
    // it met none or no copy could be made.
    std::wstring keptCopy;
};

// "%s RSS channels" with the program's name.
std::wstring DefaultChannelListTitle();

// The outlines of an OPML file to import, read on any thread with COM initialised: RSS outlines at any depth
// below body, in document order, without their cache attributes, their titles capped, one entry per outline and
// null where the outline is no feed (no RSS outline, or its address no feed address). False, with nothing read,
// when the file does not parse, names a device, is larger than kMaxImportBytes, declares a document type (a feed
// list has no use for one, and its entities cost time without bound), has an element of more than 64 attributes,
// or when the flag went up or kImportTimeBoundMs ran out, which end the reading where it is.
bool ReadImportFile(const std::wstring& file, ChannelRecords& outlines, const StopFlag* stop);
// Moves the read outlines into `list` after position `after` (-1: at the front) until the list holds
// kMaxChannels, none whose xmlUrl is listed already. `inserted` receives how many went in and `cut` whether
// outlines were left over when the list became full.
void InsertImported(ChannelRecords& outlines, ChannelRecords& list, int after, int& inserted, bool& cut);
// Both on this thread.
bool ImportOpmlFile(const std::wstring& file, ChannelRecords& list, int after, int& inserted, bool& cut);

namespace testhooks {
// Runs as an import starts reading its file, on the thread that reads it; none when empty.
void SetImportReadHook(std::function<void()> hook);
// The import's time bound in milliseconds in place of its own; 0 gives it back.
void SetImportTimeBound(DWORD milliseconds);
} // namespace testhooks
