#pragma once
// The folders and files of a data disc before it is written: each path placed below its folders (made when
// missing), duplicates replaced, file and folder names kept apart, and the totals the write needs. Pure code
// (no Windows headers), so that it also builds natively.
#include <cstdint>
#include <string>
#include <vector>

struct ImageFileRecord {
    std::uint32_t size = 0;
    // While the record is placed, the path still to go below the current folder; then the file's own name.
    std::u16string name;
    // The file on the computer (8-bit text).
    std::string source;
};

// Outcomes of placing a path: what happened in the high 16 bits, the folders made on the way in the low ones.
enum ImageAddOutcome : std::uint32_t {
    kImageFileAdded = 0x10000,
    kImageFolderAdded = 0x20000,
    kImageFileReplaced = 0x40000,
    kImageFolderExists = 0x80000,
    kImageFileNameIsFolder = 0x100000, // refused: a folder already has the file's name
    kImagePathNameIsFile = 0x200000,   // refused: a file has the name of a folder on the path
};

class ImageFolder {
public:
    ImageFolder() = default;
    explicit ImageFolder(std::u16string name) : m_name(std::move(name)) {}
    virtual ~ImageFolder() = default;

    // Places the record (its name a path with "\" or "/" between components, a trailing separator for
    // folders only); the outcome with the count of folders made. `replacedSize` receives the size of a file
    // that the record replaced.
    std::uint32_t AddPath(ImageFileRecord record, std::uint32_t& replacedSize);
    // The position of the last entry whose name equals `name` without regard to case; -1 when none.
    int FindFolder(const std::u16string& name) const;
    int FindFile(const std::u16string& name) const;

    const std::u16string& Name() const { return m_name; }
    const std::vector<ImageFolder>& Folders() const { return m_folders; }
    const std::vector<ImageFileRecord>& Files() const { return m_files; }
    void Clear();

private:
    std::vector<ImageFolder> m_folders;
    std::vector<ImageFileRecord> m_files;
    std::u16string m_name;
};

class ImageTree {
public:
    virtual ~ImageTree() = default;

    void Reset();
    // The outcome (high 16 bits only); the totals follow it.
    std::uint32_t AddPath(ImageFileRecord record);

    const ImageFolder& Root() const { return m_root; }
    std::uint32_t FolderCount() const { return m_folders; }
    std::uint32_t FileCount() const { return m_files; }
    std::uint32_t ByteCount() const { return m_bytes; }

private:
    ImageFolder m_root;
    std::uint32_t m_folders = 0;
    std::uint32_t m_files = 0;
    std::uint32_t m_bytes = 0;
};

// Names compare without regard to case (ASCII and Latin-1 letters).
bool SameImageName(const std::u16string& a, const std::u16string& b);
