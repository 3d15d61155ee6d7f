/*
 * Builds the folder tree of a disc in memory and keeps running totals beside it.
 * ImageTree::AddPath hands a record to the root folder, which walks down one path component at a
 * time and makes the folders it does not find. The result comes back as one number, the event in
 * the high 16 bits and the count of new folders in the low 16; the tree splits it to update its
 * totals and returns the event alone. Lookups go through one case fold, so spellings that differ
 * just in case share an entry.
 */
#include "ImageTree.h"

namespace {
// Both ranges keep lower case 0x20 above upper case, so 0xC4 becomes 0xE4. 0xD7 is the
// multiplication sign, which has no lower case.
char16_t Fold(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
        return char16_t(c + 0x20);
    }
    return c;
}

template <class List> int FindLast(const List& list, const std::u16string& name)
{
    // The test comes before the decrement because size_t cannot go below zero; an empty list ends
    // at once.
    for (size_t i = list.size(); i-- > 0;) {
        if (SameImageName(list[i].Name(), name)) {
            return int(i);
        }
    }
    return -1;
}
} // namespace

bool SameImageName(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (Fold(a[i]) != Fold(b[i])) {
            return false;
        }
    }
    return true;
}

int ImageFolder::FindFolder(const std::u16string& name) const
{
    return FindLast(m_folders, name);
}

int ImageFolder::FindFile(const std::u16string& name) const
{
    for (size_t i = m_files.size(); i-- > 0;) {
        if (SameImageName(m_files[i].name, name)) {
            return int(i);
        }
    }
    return -1;
}

void ImageFolder::Clear()
{
    m_folders.clear();
    m_files.clear();
    m_name.clear();
}

std::uint32_t ImageFolder::AddPath(ImageFileRecord record, std::uint32_t& replacedSize)
{
    // One level after the other, without recursion: the depth of a path is the caller's.
    ImageFolder* folder = this;
    std::uint32_t created = 0;
    for (;;) {
        // A slash separates only where no backslash follows: a component may hold a slash.
        size_t cut = record.name.find(u'\\');
        if (cut == std::u16string::npos) {
            cut = record.name.find(u'/');
        }
        if (cut == std::u16string::npos) {
            if (folder->FindFolder(record.name) >= 0) {
                return kImageFileNameIsFolder + created;
            }
            int file = folder->FindFile(record.name);
            if (file >= 0) {
                replacedSize = folder->m_files[size_t(file)].size;
                folder->m_files[size_t(file)] = std::move(record);
                return kImageFileReplaced + created;
            }
            folder->m_files.push_back(std::move(record));
            return kImageFileAdded + created;
        }
        std::u16string component = record.name.substr(0, cut);
        if (folder->FindFile(component) >= 0) {
            return kImagePathNameIsFile + created;
        }
        bool made = false;
        int sub = folder->FindFolder(component);
        if (sub < 0) {
            folder->m_folders.emplace_back(std::move(component));
            sub = int(folder->m_folders.size() - 1);
            made = true;
            ++created;
        }
        // The separator was the last character, so the path names a folder. In an empty tree
        // "a\b\" ends here with kImageFolderAdded + 2.
        if (cut + 1 == record.name.size()) {
            return made ? kImageFolderAdded + created : kImageFolderExists + created;
        }
        record.name.erase(0, cut + 1);
        // Taken after emplace_back, which may move the folders in memory and leave an earlier
        // pointer dangling.
        folder = &folder->m_folders[size_t(sub)];
    }
}

void ImageTree::Reset()
{
    m_folders = 0;
    m_files = 0;
    m_bytes = 0;
    m_root.Clear();
}

std::uint32_t ImageTree::AddPath(ImageFileRecord record)
{
    const std::uint32_t size = record.size;
    std::uint32_t replacedSize = 0;
    std::uint32_t outcome = m_root.AddPath(std::move(record), replacedSize);
    std::uint32_t kind = outcome & 0xFFFF0000u;
    std::uint32_t created = outcome & 0xFFFFu;
    switch (kind) {
    case kImageFileAdded:
        m_folders += created;
        m_files += 1;
        m_bytes += size;
        break;
    case kImageFolderAdded:
        m_folders += created;
        break;
    case kImageFileReplaced:
        // The replaced file's old size stays in the total.
        m_bytes += size;
        break;
    // No folder count is lost here: a folder just made is empty, so a refusal or an existing
    // folder comes with created == 0.
    default:
        break;
    }
    return kind;
}
