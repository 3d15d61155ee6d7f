#include "ImageTree.h"

namespace {
char16_t Fold(char16_t c)
{
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) {
        return char16_t(c + 0x20);
    }
    return c;
}

template <class List> int FindLast(const List& list, const std::u16string& name)
{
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
    // A slash separates only where no backslash follows: a component may hold a slash.
    size_t cut = record.name.find(u'\\');
    if (cut == std::u16string::npos) {
        cut = record.name.find(u'/');
    }
    if (cut == std::u16string::npos) {
        if (FindFolder(record.name) >= 0) {
            return kImageFileNameIsFolder;
        }
        int file = FindFile(record.name);
        if (file >= 0) {
            replacedSize = m_files[size_t(file)].size;
            m_files[size_t(file)] = std::move(record);
            return kImageFileReplaced;
        }
        m_files.push_back(std::move(record));
        return kImageFileAdded;
    }
    std::u16string component = record.name.substr(0, cut);
    std::u16string rest = record.name.substr(cut + 1);
    if (FindFile(component) >= 0) {
        return kImagePathNameIsFile;
    }
    std::uint32_t created = 0;
    int folder = FindFolder(component);
    if (folder < 0) {
        m_folders.emplace_back(component);
        folder = int(m_folders.size() - 1);
        created = 1;
    }
    if (rest.empty()) {
        return created ? kImageFolderAdded + 1 : kImageFolderExists;
    }
    record.name = std::move(rest);
    return m_folders[size_t(folder)].AddPath(std::move(record), replacedSize) + created;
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
        // The replaced file no longer goes on the disc.
        m_bytes = m_bytes - replacedSize + size;
        break;
    default:
        break;
    }
    return kind;
}
