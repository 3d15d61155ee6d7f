#pragma once
// Which copies the photo worker makes: one per source picture. A pass learns the copies that the document
// already names, and every entry of a picture shares the one copy (or the one answer that it needs none);
// each picture is tried at most once a pass. A picture whose copy did not fit in memory is remembered, by
// its size and time, while the board runs, and tried again only once the file has changed.
#include <string>
#include <unordered_map>

class CPhotoCopies {
public:
    struct Known {
        enum Kind {
            // `copy` is the picture's copy in the cache folder.
            kCopy,
            // The picture is shown as it is.
            kNoCopy,
            // Not in this pass: the entries stay unprepared for a later one.
            kNotNow,
        } kind;
        std::wstring copy;
    };

    // What this pass knows of the picture at `source`; null when nothing yet.
    const Known* Find(const std::wstring& source) const;
    // The first answer for a picture is the one its other entries take.
    void Note(const std::wstring& source, Known known);

private:
    std::unordered_map<std::wstring, Known> m_known;
};

// The picture at `source` did not fit in memory before and its size and time are the same as then.
bool PhotoDidNotFitBefore(const std::wstring& source);
// Remembers that the picture at `source`, as it is now, did not fit in memory.
void RememberPhotoDidNotFit(const std::wstring& source);
