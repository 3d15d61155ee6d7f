#pragma once
// The photo settings document "Photo\data.xml": the movie's layout, the slideshow settings of the five
// layouts, the extra picture formats and the list of pictures and folders with the board's copies.
// The settings program edits it, the board's photo worker prepares the pictures and writes it back; both
// hold the photo data lock around every read and write.
#include <windows.h>
#include <msxml2.h>

#include <string>
#include <vector>

#include "PhotoContentElement.h"
#include "PhotoCopies.h"

// The program that reads the document. The board needs a whole document to work on; the settings
// program reads what it can of one, so that the user can mend it.
enum class PhotoProgram { kBoard, kSettings };

// The lock of the document between the two programs.
extern const wchar_t kPhotoDataMutexName[];

struct PhotoLayoutSettings {
    int bSlideshow = 0;
    int nInterval = 0;

    // True when both children were read and the interval lies from 10 to 60.
    bool Read(IXMLDOMNode* layout);
    // Appends both children with the document's indentation; nothing when the interval is out of range.
    [[nodiscard]] HRESULT Write(IXMLDOMNode* layout) const;
};

constexpr int kPhotoLayoutCount = 5;
extern const wchar_t* const PhotoLayoutNames[kPhotoLayoutCount];

// The layout of the most recent load in this process.
std::wstring CurrentPhotoLayout();

class CPhotoData {
public:
    explicit CPhotoData(PhotoProgram program = PhotoProgram::kBoard) : m_program(program) {}
    ~CPhotoData() { Clear(); }
    CPhotoData(const CPhotoData&) = delete;
    CPhotoData& operator=(const CPhotoData&) = delete;

    // Reads the document. With clean 1 it also deletes the copies that `garbage` entries name (in the cache
    // folder only, and not one that an entry still shows) and saves the document without those entries; with clean 0
    // the lock is released once the file is parsed. 1 on success; 0 leaves the document as it is.
    int Load(const std::wstring& path, int clean);
    // Prepares each element in order until `stop` is raised; the lock is not held meanwhile. Entries of
    // one picture share its one copy, also one that the document already names.
    void PrepareAll(const StopFlag* stop);
    // Rereads the document under the lock, pairs its entries with the prepared ones and writes it anew:
    // the membership and order as reread, the copies of this pass; the copies of entries removed meanwhile
    // are deleted unless an entry written keeps them. Nothing is written when the reread fails.
    void MergeAndSave(const std::wstring& path);
    // Deletes the elements it owns (all with m_bOwnsAll 1, else the marked ones) and empties the list.
    void Clear();

    PhotoProgram Program() const { return m_program; }
    // The copies of this pass, by source picture.
    CPhotoCopies& Copies() { return m_copies; }

    int m_bGif = 0;
    int m_bPng = 0;
    PhotoLayoutSettings m_layouts[kPhotoLayoutCount];
    std::vector<CPhotoContentElement*> m_elements;
    int m_bOwnsAll = 0;
    // The `layout` of the last load, as written when it names a layout, else "BoardLayout".
    std::wstring m_layout;

private:
    [[nodiscard]] HRESULT Build(IXMLDOMDocument* doc, const CPhotoData& reread,
                                const std::vector<CPhotoContentElement*>& slots) const;

    PhotoProgram m_program;
    CPhotoCopies m_copies;
};
