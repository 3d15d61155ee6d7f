/*
 * Plays the part of Windows Media Player's automation objects, answering from a table of media
 * items and recording calls in a log. CreateCore copies the script's items into one Shared block;
 * the core hands out a collection, the collection hands out playlists and string lists, and a
 * playlist hands out media objects. The core, collection, playlists and media objects all hold
 * that block by shared_ptr, so each keeps working after the one it came from is released.
 * Playlists and media objects refer to items by position in the table, which is filled while the
 * core is constructed. An atom must come from getMediaAtom on the same core before
 * getItemInfoByAtom accepts it.
 */
#include "MediaCollectionFake.h"

#include "framework/ComServer.h"

#include <algorithm>

namespace mediacollection {
namespace {

// Defined here under our own names: the loader defines the ones it needs, and both link into one test.
constexpr IID kIidCore = {0xd84cca99, 0xcce2, 0x11d2, {0x9e, 0xcc, 0x00, 0x00, 0xf8, 0x08, 0x59, 0x81}};
constexpr IID kIidCollection = {0x8363bc22, 0xb4b4, 0x4b19, {0x98, 0x9d, 0x1c, 0xd7, 0x65, 0x74, 0x9d, 0xd1}};
constexpr IID kIidPlaylist = {0xd5f0f4f1, 0x130c, 0x11d3, {0xb1, 0x4e, 0x00, 0xc0, 0x4f, 0x79, 0xfa, 0xa6}};
constexpr IID kIidMedia = {0x94d55e95, 0x3fac, 0x11d3, {0xb1, 0x55, 0x00, 0xc0, 0x4f, 0x79, 0xfa, 0xa6}};
constexpr IID kIidStrings = {0x4a976298, 0x8c0d, 0x11d3, {0xb3, 0x89, 0x00, 0xc0, 0x4f, 0x68, 0x57, 0x4b}};

// COM treats a null BSTR as an empty string, so null is not an error here. The length is taken
// from the BSTR itself, which keeps characters that follow an embedded null.
std::wstring Text(BSTR b)
{
    return b ? std::wstring(b, ::SysStringLen(b)) : std::wstring();
}

// The caller owns the new string and frees it with SysFreeString. An empty value still allocates a
// zero-length BSTR, so a null result means out of memory and not an empty attribute.
HRESULT Out(const std::wstring& value, BSTR* out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = ::SysAllocStringLen(value.data(), static_cast<UINT>(value.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// A value in the table wins over the "Audio" default. An absent attribute reads as empty, just
// like one that is present with an empty value; callers that must tell the two apart ask Has
// first.
std::wstring Attribute(const Media& media, const std::wstring& name)
{
    auto it = media.info.find(name);
    if (it != media.info.end()) {
        return it->second;
    }
    return name == L"MediaType" ? L"Audio" : std::wstring();
}

// Has to agree with the default in Attribute: "MediaType" counts as present on every item,
// otherwise a query for "Audio" would miss the items that rely on the default.
bool Has(const Media& media, const std::wstring& name)
{
    return media.info.count(name) != 0 || name == L"MediaType";
}

// One block per core. Once filled, the media vector must keep its order and size, because
// playlists and media objects store plain indexes into it.
struct Shared {
    std::vector<Media> media;
    std::shared_ptr<CallLog> log;
    // An atom is the position of its name in this vector. Names are only appended; removing or
    // reordering them would change the meaning of numbers already handed out.
    std::vector<std::wstring> atoms;
    void Log(const std::wstring& line) const
    {
        // A core may be created with a null log; its calls then go unrecorded.
        if (log) {
            log->Add(line);
        }
    }
};

// The player interfaces derive from IDispatch, so each class has to define these four methods
// before it can be instantiated. Callers must use the interface methods directly, since late
// binding by name gets E_NOTIMPL.
#define FAKE_DISPATCH                                                                                                  \
    STDMETHODIMP GetTypeInfoCount(UINT*) override                                                                      \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }                                                                                                                  \
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override                                                         \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }                                                                                                                  \
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override                                        \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }                                                                                                                  \
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override                 \
    {                                                                                                                  \
        return E_NOTIMPL;                                                                                              \
    }

// A view of one table row. It copies nothing from the row, so each getter goes back to the shared
// table.
class CMedia : public fw::ComObject<CMedia, IWMPMedia> {
public:
    static const fw::QiEntry kQiTable[];
    CMedia(std::shared_ptr<Shared> shared, size_t index) : m_shared(std::move(shared)), m_index(index) {}
    FAKE_DISPATCH
    STDMETHODIMP get_isIdentical(IWMPMedia*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_sourceURL(BSTR* url) override
    {
        // Logged before the read, so a read scripted to fail still leaves its line.
        m_shared->Log(L"get_sourceURL");
        return Read(L"SourceURL", url);
    }
    STDMETHODIMP get_name(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_name(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_imageSourceWidth(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_imageSourceHeight(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_markerCount(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP getMarkerTime(LONG, double*) override { return E_NOTIMPL; }
    STDMETHODIMP getMarkerName(LONG, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_duration(double*) override { return E_NOTIMPL; }
    STDMETHODIMP get_durationString(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_attributeCount(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP getAttributeName(LONG, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP getItemInfo(BSTR name, BSTR* value) override
    {
        m_shared->Log(L"getItemInfo\t" + Text(name));
        return Read(Text(name), value);
    }
    STDMETHODIMP setItemInfo(BSTR, BSTR) override { return E_NOTIMPL; }
    // Turns the atom back into its name and then reads as getItemInfo does. If the first
    // getMediaAtom call on a core was for "Title", that atom is 0, and passing 0 here logs the
    // name "Title" and returns that attribute. An atom that was not handed out is refused before
    // logging, so it leaves no line.
    STDMETHODIMP getItemInfoByAtom(LONG atom, BSTR* value) override
    {
        if (atom < 0 || size_t(atom) >= m_shared->atoms.size()) {
            if (value) {
                *value = nullptr;
            }
            return E_INVALIDARG;
        }
        m_shared->Log(L"getItemInfoByAtom\t" + m_shared->atoms[size_t(atom)]);
        return Read(m_shared->atoms[size_t(atom)], value);
    }
    STDMETHODIMP isMemberOf(IWMPPlaylist*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP isReadOnlyItem(BSTR, VARIANT_BOOL*) override { return E_NOTIMPL; }

private:
    // Shared end of the three getters. The failing set is checked first, so a name listed there
    // gives E_FAIL even for "MediaType" with its default. A name that is merely absent is no
    // error: it gives S_OK and an empty string.
    HRESULT Read(const std::wstring& name, BSTR* value) const
    {
        const Media& media = m_shared->media[m_index];
        if (media.failing.count(name) != 0) {
            if (value) {
                *value = nullptr;
            }
            return E_FAIL;
        }
        return Out(Attribute(media, name), value);
    }
    std::shared_ptr<Shared> m_shared;
    // Not range-checked on use. It comes from a playlist whose positions were collected by looping
    // over the same media vector.
    size_t m_index;
};
// The playlist creates this object by asking for kIidMedia, so that entry must stay. Later
// interfaces such as IWMPMedia2 have no entry.
const fw::QiEntry CMedia::kQiTable[] = {FW_QI_ENTRY(CMedia, IWMPMedia, kIidMedia),
                                        FW_QI_ENTRY(CMedia, IDispatch, IID_IDispatch), FW_QI_END};

// The result of one query: the positions of the matching items, in table order.
class CPlaylist : public fw::ComObject<CPlaylist, IWMPPlaylist> {
public:
    static const fw::QiEntry kQiTable[];
    CPlaylist(std::shared_ptr<Shared> shared, std::vector<size_t> items)
        : m_shared(std::move(shared)), m_items(std::move(items))
    {
    }
    FAKE_DISPATCH
    STDMETHODIMP get_count(LONG* count) override
    {
        if (!count) {
            return E_POINTER;
        }
        *count = static_cast<LONG>(m_items.size());
        return S_OK;
    }
    STDMETHODIMP get_name(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_name(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_attributeCount(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP get_attributeName(LONG, BSTR*) override { return E_NOTIMPL; }
    // The index counts within the playlist, not the table. If a query matched table rows 0 and 2,
    // index 1 creates a media object for row 2. Neither this method nor get_count writes to the
    // log.
    STDMETHODIMP get_Item(LONG index, IWMPMedia** media) override
    {
        if (!media) {
            return E_POINTER;
        }
        *media = nullptr;
        if (index < 0 || size_t(index) >= m_items.size()) {
            return E_INVALIDARG;
        }
        return fw::CreateComInstance<CMedia>(kIidMedia, reinterpret_cast<void**>(media), m_shared,
                                             m_items[size_t(index)]);
    }
    STDMETHODIMP getItemInfo(BSTR, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP setItemInfo(BSTR, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_isIdentical(IWMPPlaylist*, VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP clear() override { return E_NOTIMPL; }
    STDMETHODIMP insertItem(LONG, IWMPMedia*) override { return E_NOTIMPL; }
    STDMETHODIMP appendItem(IWMPMedia*) override { return E_NOTIMPL; }
    STDMETHODIMP removeItem(IWMPMedia*) override { return E_NOTIMPL; }
    STDMETHODIMP moveItem(LONG, LONG) override { return E_NOTIMPL; }

private:
    std::shared_ptr<Shared> m_shared;
    std::vector<size_t> m_items;
};
const fw::QiEntry CPlaylist::kQiTable[] = {FW_QI_ENTRY(CPlaylist, IWMPPlaylist, kIidPlaylist),
                                           FW_QI_ENTRY(CPlaylist, IDispatch, IID_IDispatch), FW_QI_END};

// Owns its values outright and so needs no link to the shared block.
class CStrings : public fw::ComObject<CStrings, IWMPStringCollection> {
public:
    static const fw::QiEntry kQiTable[];
    explicit CStrings(std::vector<std::wstring> values) : m_values(std::move(values)) {}
    FAKE_DISPATCH
    STDMETHODIMP get_count(LONG* count) override
    {
        if (!count) {
            return E_POINTER;
        }
        *count = static_cast<LONG>(m_values.size());
        return S_OK;
    }
    // A bad index clears the output if there is one and gives E_INVALIDARG. With a good index, a
    // null output pointer is caught in Out and gives E_POINTER.
    STDMETHODIMP Item(LONG index, BSTR* value) override
    {
        if (index < 0 || size_t(index) >= m_values.size()) {
            if (value) {
                *value = nullptr;
            }
            return E_INVALIDARG;
        }
        return Out(m_values[size_t(index)], value);
    }

private:
    std::vector<std::wstring> m_values;
};
const fw::QiEntry CStrings::kQiTable[] = {FW_QI_ENTRY(CStrings, IWMPStringCollection, kIidStrings),
                                          FW_QI_ENTRY(CStrings, IDispatch, IID_IDispatch), FW_QI_END};

class CCollection : public fw::ComObject<CCollection, IWMPMediaCollection> {
public:
    static const fw::QiEntry kQiTable[];
    explicit CCollection(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    FAKE_DISPATCH
    STDMETHODIMP add(BSTR, IWMPMedia**) override { return E_NOTIMPL; }
    STDMETHODIMP getAll(IWMPPlaylist**) override { return E_NOTIMPL; }
    STDMETHODIMP getByName(BSTR, IWMPPlaylist**) override { return E_NOTIMPL; }
    STDMETHODIMP getByGenre(BSTR, IWMPPlaylist**) override { return E_NOTIMPL; }
    STDMETHODIMP getByAuthor(BSTR, IWMPPlaylist**) override { return E_NOTIMPL; }
    STDMETHODIMP getByAlbum(BSTR, IWMPPlaylist**) override { return E_NOTIMPL; }
    // Compares the whole value exactly, including case. No match is still a success: the caller
    // gets a playlist whose count is 0.
    STDMETHODIMP getByAttribute(BSTR name, BSTR value, IWMPPlaylist** list) override
    {
        if (!list) {
            return E_POINTER;
        }
        *list = nullptr;
        const std::wstring attribute = Text(name);
        const std::wstring wanted = Text(value);
        m_shared->Log(L"getByAttribute\t" + attribute + L"\t" + wanted);
        std::vector<size_t> items;
        for (size_t i = 0; i < m_shared->media.size(); ++i) {
            // Has is needed because Attribute returns empty for a missing name; without it, a
            // search for the empty value would also match items that lack the attribute. The
            // failing set is not consulted, so an item can be found by an attribute whose read
            // then fails.
            if (Has(m_shared->media[i], attribute) && Attribute(m_shared->media[i], attribute) == wanted) {
                items.push_back(i);
            }
        }
        return fw::CreateComInstance<CPlaylist>(kIidPlaylist, reinterpret_cast<void**>(list), m_shared,
                                                std::move(items));
    }
    STDMETHODIMP remove(IWMPMedia*, VARIANT_BOOL) override { return E_NOTIMPL; }
    // Collects the distinct values of one attribute among items of one media type, in order of
    // first appearance: artists B, A, B give B, A.
    STDMETHODIMP getAttributeStringCollection(BSTR name, BSTR type, IWMPStringCollection** strings) override
    {
        if (!strings) {
            return E_POINTER;
        }
        *strings = nullptr;
        const std::wstring attribute = Text(name);
        const std::wstring mediaType = Text(type);
        m_shared->Log(L"getAttributeStringCollection\t" + attribute + L"\t" + mediaType);
        std::vector<std::wstring> values;
        for (const Media& media : m_shared->media) {
            // The type must match exactly; an empty type does not mean all types. An item without
            // the attribute adds nothing, while one that has it set to empty adds an empty string.
            if (Has(media, attribute) && Attribute(media, L"MediaType") == mediaType) {
                const std::wstring v = Attribute(media, attribute);
                // Searching the list itself, rather than using a sorted set, is what keeps the
                // first-seen order.
                if (std::find(values.begin(), values.end(), v) == values.end()) {
                    values.push_back(v);
                }
            }
        }
        return fw::CreateComInstance<CStrings>(kIidStrings, reinterpret_cast<void**>(strings), std::move(values));
    }
    // Any name gets an atom, even one that no item carries. Asking for "Title", "Artist" and
    // "Title" again on a new core gives 0, 1 and 0.
    STDMETHODIMP getMediaAtom(BSTR name, LONG* atom) override
    {
        if (!atom) {
            return E_POINTER;
        }
        const std::wstring item = Text(name);
        m_shared->Log(L"getMediaAtom\t" + item);
        std::vector<std::wstring>& atoms = m_shared->atoms;
        auto it = std::find(atoms.begin(), atoms.end(), item);
        if (it == atoms.end()) {
            // Growing the vector can invalidate the old iterator, so the one returned by insert is
            // taken for the subtraction below.
            it = atoms.insert(atoms.end(), item);
        }
        *atom = static_cast<LONG>(it - atoms.begin());
        return S_OK;
    }
    STDMETHODIMP setDeleted(IWMPMedia*, VARIANT_BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP isDeleted(IWMPMedia*, VARIANT_BOOL*) override { return E_NOTIMPL; }

private:
    std::shared_ptr<Shared> m_shared;
};
const fw::QiEntry CCollection::kQiTable[] = {FW_QI_ENTRY(CCollection, IWMPMediaCollection, kIidCollection),
                                             FW_QI_ENTRY(CCollection, IDispatch, IID_IDispatch), FW_QI_END};

class CCore : public fw::ComObject<CCore, IWMPCore> {
public:
    static const fw::QiEntry kQiTable[];
    // The items are copied, so the caller may change or drop its script afterwards. The log is
    // shared instead, which lets a test read it while the core is in use.
    CCore(const CoreScript& script, std::shared_ptr<CallLog> log)
        : m_shared(std::make_shared<Shared>()), m_result(script.collectionResult), m_none(script.noCollection)
    {
        m_shared->media = script.media;
        m_shared->log = std::move(log);
    }
    FAKE_DISPATCH
    STDMETHODIMP close() override { return E_NOTIMPL; }
    STDMETHODIMP get_URL(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP put_URL(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_openState(WMPOpenState*) override { return E_NOTIMPL; }
    STDMETHODIMP get_playState(WMPPlayState*) override { return E_NOTIMPL; }
    STDMETHODIMP get_controls(IWMPControls**) override { return E_NOTIMPL; }
    STDMETHODIMP get_settings(IWMPSettings**) override { return E_NOTIMPL; }
    STDMETHODIMP get_currentMedia(IWMPMedia**) override { return E_NOTIMPL; }
    STDMETHODIMP put_currentMedia(IWMPMedia*) override { return E_NOTIMPL; }
    STDMETHODIMP get_mediaCollection(IWMPMediaCollection** collection) override
    {
        if (!collection) {
            return E_POINTER;
        }
        *collection = nullptr;
        m_shared->Log(L"get_mediaCollection");
        // Both scripted cases leave the output null and return the scripted result, after the call
        // has been logged. With neither a failure nor m_none set, the scripted result is not
        // returned; the caller gets the result of creating the collection.
        if (FAILED(m_result) || m_none) {
            return m_result;
        }
        return fw::CreateComInstance<CCollection>(kIidCollection, reinterpret_cast<void**>(collection), m_shared);
    }
    STDMETHODIMP get_playlistCollection(IWMPPlaylistCollection**) override { return E_NOTIMPL; }
    STDMETHODIMP get_versionInfo(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP launchURL(BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP get_network(IWMPNetwork**) override { return E_NOTIMPL; }
    STDMETHODIMP get_currentPlaylist(IWMPPlaylist**) override { return E_NOTIMPL; }
    STDMETHODIMP put_currentPlaylist(IWMPPlaylist*) override { return E_NOTIMPL; }
    STDMETHODIMP get_cdromCollection(IWMPCdromCollection**) override { return E_NOTIMPL; }
    STDMETHODIMP get_closedCaption(IWMPClosedCaption**) override { return E_NOTIMPL; }
    STDMETHODIMP get_isOnline(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_Error(IWMPError**) override { return E_NOTIMPL; }
    STDMETHODIMP get_status(BSTR*) override { return E_NOTIMPL; }

private:
    std::shared_ptr<Shared> m_shared;
    HRESULT m_result;
    bool m_none;
};
const fw::QiEntry CCore::kQiTable[] = {FW_QI_ENTRY(CCore, IWMPCore, kIidCore),
                                       FW_QI_ENTRY(CCore, IDispatch, IID_IDispatch), FW_QI_END};

} // namespace

// The mutex lets one thread read the log while another is making calls.
void CallLog::Add(const std::wstring& line)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.push_back(line);
}

// Returns a copy made under the lock, so the caller can walk it while further lines are added.
std::vector<std::wstring> CallLog::Lines() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
}

// Counts whole lines only. "getMediaAtom" alone does not count a line that goes on with a tab and
// a name.
size_t CallLog::Count(const std::wstring& line) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<size_t>(std::count(m_lines.begin(), m_lines.end(), line));
}

// The log may be null. A test that wants to read the log keeps its own shared_ptr to it.
HRESULT CreateCore(const CoreScript& script, std::shared_ptr<CallLog> log, IWMPCore** core)
{
    return fw::CreateComInstance<CCore>(kIidCore, reinterpret_cast<void**>(core), script, std::move(log));
}

} // namespace mediacollection
