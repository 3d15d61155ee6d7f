/*
 * Loads the photo document into layouts, format flags and a list of elements, has the elements
 * prepared, and writes the result back. Load and MergeAndSave work under a named mutex shared with
 * the settings program, while PrepareAll, the slow part, takes no such lock. The document may
 * therefore change during a pass, so MergeAndSave reads it again and puts the prepared elements
 * into the newer list before the file is replaced. Copies of pictures are deleted only after
 * checking that no remaining element names them.
 */
#include "PhotoData.h"

#include "PhotoXml.h"
#include "base/FileUtil.h"
#include "base/NamedMutexGuard.h"
#include "base/PathInsideFolder.h"
#include "base/XmlDoc.h"
#include "framework/Trace.h"
#include "modules/photo/FileElement.h"
#include "modules/photo/FolderElement.h"

#include <memory>
#include <mutex>
#include <unordered_set>

const wchar_t kPhotoDataMutexName[] = L"Local\\EocvzWwvfZhbiAxlrn481791809";
// The index of a name here is the index of its settings in m_layouts, for both Load and Build.
const wchar_t* const PhotoLayoutNames[kPhotoLayoutCount] = {L"SingleLayout", L"TileLayout", L"BoardLayout",
                                                            L"CinemaLayout", L"CompositeLayout"};

namespace {

constexpr const wchar_t* kTrace = L"photo";
// The settings program holds the lock only for a read or a save; a holder that keeps it longer must not
// keep the photo worker (and the board's wait for it) for ever.
constexpr DWORD kLockWaitMs = 30000;

std::mutex g_layoutLock;
std::wstring g_currentLayout;

// "%d" of the text's leading decimal integer (an optional minus sign, then digits); 0 without digits.
int LeadingInteger(const std::wstring& text)
{
    size_t i = 0;
    const bool negative = !text.empty() && text[0] == L'-';
    if (negative) {
        ++i;
    }
    long long value = 0;
    for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
        // Digits past this limit are read but not added, which keeps value from overflowing yet
        // leaves it beyond the int range. Fourteen nines stop at 99999999999 and come out as
        // INT_MAX; "-12s" gives -12.
        if (value < 10000000000LL) {
            value = value * 10 + (text[i] - L'0');
        }
    }
    value = negative ? -value : value;
    return value > INT_MAX ? INT_MAX : (value < INT_MIN ? INT_MIN : static_cast<int>(value));
}

std::wstring NodeName(IXMLDOMNode* node)
{
    fw::ScopedBstr name;
    return SUCCEEDED(node->get_nodeName(name.Put())) && name.Get() ? std::wstring(name.Get()) : std::wstring();
}

// The `garbage` entry's copy in the cache folder: only its file-name part counts, and the result never
// leaves the cache folder. Empty when there is none to delete.
std::wstring GarbageCopy(const std::wstring& text, const std::wstring& cache)
{
    size_t cut = text.rfind(L'\\');
    if (cut == std::wstring::npos) {
        cut = text.rfind(L'/');
    }
    const std::wstring name = cut == std::wstring::npos ? text : text.substr(cut + 1);
    if (name.empty() || cache.empty()) {
        return std::wstring();
    }
    return PathInsideFolder(cache + name, cache);
}

// Deletes each of `copies` that no element of `kept` names.
void DeleteCopiesNotKept(const std::vector<std::wstring>& copies, const std::vector<CPhotoContentElement*>& kept)
{
    if (copies.empty()) {
        return;
    }
    // Compared in their canonical form, as the deletion names them.
    const std::wstring cache = GetPhotoCacheFolder();
    std::vector<std::wstring> named;
    for (const CPhotoContentElement* element : kept) {
        element->CollectCacheFiles(named);
    }
    // Both sides go through PathInsideFolder and PhotoPathKey, so two spellings of one copy meet
    // under one key.
    std::unordered_set<std::wstring> keys;
    for (const std::wstring& copy : named) {
        keys.insert(PhotoPathKey(PathInsideFolder(copy, cache)));
    }
    for (const std::wstring& copy : copies) {
        if (keys.count(PhotoPathKey(PathInsideFolder(copy, cache))) == 0) {
            DeletePhotoCopy(copy);
        }
    }
}

} // namespace

std::wstring CurrentPhotoLayout()
{
    std::lock_guard<std::mutex> guard(g_layoutLock);
    return g_currentLayout;
}

bool PhotoLayoutSettings::Read(IXMLDOMNode* layout)
{
    std::wstring text;
    fw::ComPtr<IXMLDOMNode> node;
    if (SelectXmlNode(layout, L"./slideshow", node) != S_OK) {
        return false;
    }
    bSlideshow = SUCCEEDED(GetXmlNodeText(node.Get(), text)) && text == L"true" ? 1 : 0;
    if (SelectXmlNode(layout, L"./interval", node) != S_OK || FAILED(GetXmlNodeText(node.Get(), text))) {
        return false;
    }
    nInterval = LeadingInteger(text);
    // An interval of 5 is stored but reported as false; for the settings program Load goes on
    // regardless, and Write then skips it.
    return nInterval >= 10 && nInterval <= 60;
}

HRESULT PhotoLayoutSettings::Write(IXMLDOMNode* layout) const
{
    // S_OK, so that Build goes on; the layout element is then left empty.
    if (nInterval < 10 || nInterval > 60) {
        return S_OK;
    }
    fw::ComPtr<IXMLDOMElement> slideshow, interval;
    HRESULT hr = AppendPhotoText(layout, L"\r\n\t\t\t");
    if (FAILED(hr) || FAILED(hr = AppendPhotoElement(layout, L"slideshow", slideshow)) ||
        FAILED(hr = SetXmlNodeText(slideshow.Get(), bSlideshow == 1 ? L"true" : L"false")) ||
        FAILED(hr = AppendPhotoText(layout, L"\r\n\t\t\t")) ||
        FAILED(hr = AppendPhotoElement(layout, L"interval", interval)) ||
        FAILED(hr = SetXmlNodeText(interval.Get(), std::to_wstring(nInterval)))) {
        return hr;
    }
    return AppendPhotoText(layout, L"\r\n\t\t");
}

// Frees every element when m_bOwnsAll is 1, otherwise just those marked as matched; the rest are
// only taken off the list.
void CPhotoData::Clear()
{
    for (CPhotoContentElement* element : m_elements) {
        if (m_bOwnsAll == 1 || element->m_bMatched == 1) {
            delete element;
        }
    }
    m_elements.clear();
}

// Returns 1 on success and 0 otherwise. Failing before Clear leaves the present contents
// untouched, while a failure after it can leave the object partly filled. With clean at 1 it also
// deletes the copies named by garbage entries, unless a remaining element uses them, and writes
// the document back without those entries.
int CPhotoData::Load(const std::wstring& path, int clean)
{
    auto lock = std::make_unique<CNamedMutexGuard>(kPhotoDataMutexName, kLockWaitMs);
    if (!lock->Held()) {
        fw::Trace(kTrace, L"photo data lock not taken: " + path);
        return 0;
    }
    if (path.empty() || !FileExists(path)) {
        return 0;
    }
    CXmlDoc doc;
    if (doc.Create() != S_OK || doc.LoadFile(path) != S_OK) {
        return 0;
    }
    // From here the document is in memory. Only a clean-up writes the file again, so only then
    // must the lock last to the end.
    if (clean != 1) {
        lock.reset();
    }
    Clear();
    fw::ComPtr<IXMLDOMNode> main;
    if (SelectXmlNode(doc.Get(), L"./conf_data/main", main) != S_OK) {
        return 0;
    }
    std::wstring layout;
    (void)GetXmlAttribute(AsPhotoElement(main.Get()).Get(), L"layout", layout);
    // An unknown or missing name falls back to this one; a known one keeps the document's own
    // spelling.
    m_layout = L"BoardLayout";
    for (const wchar_t* name : PhotoLayoutNames) {
        if (SamePhotoPath(layout, name)) {
            m_layout = layout;
        }
    }
    {
        std::lock_guard<std::mutex> guard(g_layoutLock);
        g_currentLayout = m_layout;
    }
    // The board works only on a whole document; the settings program reads what it can.
    const bool whole = m_program == PhotoProgram::kBoard;
    for (int i = 0; i < kPhotoLayoutCount; ++i) {
        fw::ComPtr<IXMLDOMNode> node;
        // whole is tested last so that Read still fills the layouts for the settings program.
        if ((SelectXmlNode(main.Get(), PhotoLayoutNames[i], node) != S_OK || !m_layouts[i].Read(node.Get())) && whole) {
            return 0;
        }
    }
    fw::ComPtr<IXMLDOMNode> contents;
    if (SelectXmlNode(main.Get(), L"contents", contents) != S_OK) {
        return whole ? 0 : 1;
    }
    std::wstring formats;
    if (GetXmlAttribute(AsPhotoElement(contents.Get()).Get(), L"file_format", formats)) {
        // "gif,png" gives the tokens gif (start 0, comma 3) and png (start 4, no comma). After a
        // trailing comma start equals the size, and the empty last token matches nothing.
        size_t start = 0;
        while (start <= formats.size()) {
            size_t comma = formats.find(L',', start);
            const std::wstring token =
                formats.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start);
            if (SamePhotoPath(token, L"GIF")) {
                m_bGif = 1;
            } else if (SamePhotoPath(token, L"PNG")) {
                m_bPng = 1;
            }
            if (comma == std::wstring::npos) {
                break;
            }
            start = comma + 1;
        }
    }

    const std::wstring cache = clean == 1 ? GetPhotoCacheFolder() : std::wstring();
    std::vector<std::wstring> garbage;
    fw::ComPtr<IXMLDOMNode> child;
    (void)contents->get_firstChild(child.Put());
    while (child) {
        // Taken first, because removing child from contents would cut the way to its sibling.
        fw::ComPtr<IXMLDOMNode> next;
        (void)child->get_nextSibling(next.Put());
        DOMNodeType type = NODE_INVALID;
        if (SUCCEEDED(child->get_nodeType(&type)) && type == NODE_ELEMENT) {
            const std::wstring name = NodeName(child.Get());
            std::unique_ptr<CPhotoContentElement> element;
            if (name == L"folder") {
                element = std::make_unique<CFolderElement>();
            } else if (name == L"file") {
                element = std::make_unique<CFileElement>();
            } else if (name == L"garbage" && clean == 1 && !cache.empty()) {
                // Without a cache folder the entry is kept for a pass that can find the copy.
                std::wstring text;
                const std::wstring copy =
                    SUCCEEDED(GetXmlNodeText(child.Get(), text)) ? GarbageCopy(text, cache) : std::wstring();
                if (!copy.empty()) {
                    garbage.push_back(copy);
                }
                fw::ComPtr<IXMLDOMNode> removed;
                (void)contents->removeChild(child.Get(), removed.Put());
            }
            // A rejected element is freed by its unique_ptr; an accepted one becomes a raw pointer
            // that is left to Clear.
            if (element && element->ReadXml(child.Get()) == 1) {
                m_elements.push_back(element.release());
            }
        }
        child = std::move(next);
    }
    // Entries of one picture share its copy: the copy of a removed entry may still be another's.
    DeleteCopiesNotKept(garbage, m_elements);

    if (clean == 1) {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        // The result stays 1 when the save fails, as the elements are already loaded.
        if (!ReplaceFileSafely(path, L"~ph", [&](const std::wstring& temp) { return doc.Save(temp) == S_OK; })) {
            fw::Trace(kTrace, L"photo data not saved after the clean-up: " + path);
        }
    }
    return 1;
}

void CPhotoData::PrepareAll(const StopFlag* stop)
{
    // All known copies are noted before anything is prepared. If the first entry is unprepared and
    // the fifth already has a copy of the same picture, the first takes that copy instead of
    // making a second one.
    for (const CPhotoContentElement* element : m_elements) {
        if (const auto* file = dynamic_cast<const CFileElement*>(element)) {
            file->NoteCopy(m_copies);
        } else if (const auto* folder = dynamic_cast<const CFolderElement*>(element)) {
            for (const auto& folderFile : folder->m_files) {
                folderFile->NoteCopy(m_copies);
            }
        }
    }
    for (CPhotoContentElement* element : m_elements) {
        if (stop && stop->load(std::memory_order_relaxed) != 0) {
            return;
        }
        element->Prepare(stop, *this);
    }
}

// The reread document decides which elements exist and in what order; this object supplies the
// prepared state of those that are still there. If the pass held A, B and C and the document now
// lists A, N and B, the result is A and B from here with N between them, and C counts as removed.
void CPhotoData::MergeAndSave(const std::wstring& path)
{
    // Held until the file is replaced: a save by the settings program between the reread and the
    // write would otherwise be lost.
    CNamedMutexGuard lock(kPhotoDataMutexName, kLockWaitMs);
    if (!lock.Held()) {
        fw::Trace(kTrace, L"photo data lock not taken; nothing merged into " + path);
        return;
    }
    CPhotoData reread(m_program);
    // With this set, Clear frees the reread elements whether or not they are paired.
    reread.m_bOwnsAll = 1;
    // Load takes the same mutex again; a Windows mutex lets the thread that owns it do so, and the
    // outer guard keeps it held afterwards.
    if (reread.Load(path, 0) != 1) {
        fw::Trace(kTrace, L"photo data not reread; nothing merged into " + path);
        return;
    }
    // Borrowed from both lists; the reread copy keeps its own elements, this object its own.
    std::vector<CPhotoContentElement*> slots = reread.m_elements;
    std::vector<std::wstring> removedCopies;
    for (CPhotoContentElement* element : m_elements) {
        bool paired = false;
        for (size_t k = 0; k < reread.m_elements.size() && !paired; ++k) {
            CPhotoContentElement* candidate = reread.m_elements[k];
            // A candidate is used once, so a picture listed twice pairs its two entries with two
            // different slots.
            if (candidate->m_bMatched == 0 && element->IsSameItem(*candidate)) {
                candidate->m_bMatched = 1;
                element->m_bMatched = 1;
                slots[k] = element;
                paired = true;
            }
        }
        if (!paired) {
            // Removed while the pass ran: its new copies go with it, unless an entry written keeps them.
            element->CollectCacheFiles(removedCopies);
        }
    }
    DeleteCopiesNotKept(removedCopies, slots);
    CXmlDoc out;
    HRESULT hr = out.Create();
    // The whole document is built in memory first, so a failure here leaves the file as it is.
    if (FAILED(hr) || FAILED(hr = Build(out.Get(), reread, slots))) {
        fw::TraceHr(kTrace, L"photo data not built; nothing written to " + path, hr);
        return;
    }
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!ReplaceFileSafely(path, L"~ph", [&](const std::wstring& temp) { return out.Save(temp) == S_OK; })) {
        fw::Trace(kTrace, L"photo data not saved: " + path);
    }
}

// Builds the document anew: layout, intervals and formats come from reread, so changes saved
// during the pass win, and the elements come from slots. The text nodes hold just line breaks and
// tabs.
HRESULT CPhotoData::Build(IXMLDOMDocument* doc, const CPhotoData& reread,
                          const std::vector<CPhotoContentElement*>& slots) const
{
    fw::ComPtr<IXMLDOMElement> root, main, contents;
    HRESULT hr = AppendPhotoElement(doc, L"conf_data", root);
    if (FAILED(hr) || FAILED(hr = AppendPhotoText(root.Get(), L"\r\n\t")) ||
        FAILED(hr = AppendPhotoElement(root.Get(), L"main", main)) ||
        FAILED(hr = SetXmlAttribute(main.Get(), L"layout", reread.m_layout)) ||
        FAILED(hr = AppendPhotoText(main.Get(), L"\r\n"))) {
        return hr;
    }
    for (int i = 0; i < kPhotoLayoutCount; ++i) {
        fw::ComPtr<IXMLDOMElement> layout;
        if (FAILED(hr = AppendPhotoText(main.Get(), L"\t\t")) ||
            FAILED(hr = AppendPhotoElement(main.Get(), PhotoLayoutNames[i], layout)) ||
            FAILED(hr = reread.m_layouts[i].Write(layout.Get())) || FAILED(hr = AppendPhotoText(main.Get(), L"\r\n"))) {
            return hr;
        }
    }
    if (FAILED(hr = AppendPhotoText(main.Get(), L"\t\t")) ||
        FAILED(hr = AppendPhotoElement(main.Get(), L"contents", contents)) ||
        FAILED(hr = AppendPhotoText(contents.Get(), L"\r\n"))) {
        return hr;
    }
    // Null when neither flag is set, and then the attribute is left out. Load ignores case, so
    // these lower-case names are read back.
    const wchar_t* formats =
        reread.m_bGif == 1 ? (reread.m_bPng == 1 ? L"gif,png" : L"gif") : (reread.m_bPng == 1 ? L"png" : nullptr);
    if (formats && FAILED(hr = SetXmlAttribute(contents.Get(), L"file_format", formats))) {
        return hr;
    }
    for (const CPhotoContentElement* element : slots) {
        if (FAILED(hr = AppendPhotoText(contents.Get(), L"\t\t\t")) || FAILED(hr = element->WriteXml(contents.Get())) ||
            FAILED(hr = AppendPhotoText(contents.Get(), L"\r\n"))) {
            return hr;
        }
    }
    if (FAILED(hr = AppendPhotoText(contents.Get(), L"\t\t")) || FAILED(hr = AppendPhotoText(main.Get(), L"\r\n\t"))) {
        return hr;
    }
    return AppendPhotoText(root.Get(), L"\r\n");
}
