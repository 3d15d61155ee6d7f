#pragma once
// The library track list and the record of one track. Portable.
//
// The list is filled by a library load on one thread, then read by the user-interface thread while the
// album-art worker writes jacket paths. Only the jacket changes after the load, so the jacket alone is
// guarded: everything else is written before the worker starts and after it has been stopped.
#include <mutex>
#include <string>
#include <vector>

struct CTrackItem {
    std::wstring key;    // identity in its source; stored as SongID when the track is selected
    std::wstring path;   // the file to play; the only field of a custom item
    std::wstring title;  // XML-escaped when stored
    std::wstring album;  // XML-escaped when stored
    std::wstring artist; // XML-escaped when stored
    std::wstring jacket; // raw path of a cover image, or ""

    // ` title="…" album="…" artist="…"` and ` jacket="…"` when there is a jacket (escaped here: it is a path).
    std::wstring GetXmlAttributes() const;
};

class CTrackList {
public:
    CTrackList() { Reset(); }
    CTrackList(const CTrackList&) = delete;
    CTrackList& operator=(const CTrackList&) = delete;

    // Removes every track and adds the empty placeholder, so that library ids start at 1.
    void Reset();
    // Appends the item; its index (its track id).
    int Append(CTrackItem item);
    // Tracks including the placeholder.
    int Size() const { return static_cast<int>(m_items.size()); }
    bool IsValid(int index) const { return index >= 0 && index < Size(); }

    // The fields fixed by the load. Callers pass valid indices.
    const std::wstring& Key(int index) const { return m_items[size_t(index)].key; }
    const std::wstring& Path(int index) const { return m_items[size_t(index)].path; }

    std::wstring Jacket(int index) const;
    void SetJacket(int index, const std::wstring& jacket);
    // The item's XML attributes, read under the jacket lock; "" for an invalid index.
    std::wstring GetXmlAttributes(int index) const;
    // A copy of the item, read under the jacket lock.
    CTrackItem Item(int index) const;

private:
    std::vector<CTrackItem> m_items;
    mutable std::mutex m_jacketLock;
};

// False for the ".dsf" files the board does not play (the extension of the file name, ignoring case).
bool IsSupportedFile(const std::wstring& path);
