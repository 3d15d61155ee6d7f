#pragma once
// The protected files the stand-in handlers serve: a RIFF WAVE file whose "vltA" chunk, before the wave
// data, holds the file's handler attributes (pictures among them) and the stand-in's script for it. A file
// without that chunk is not protected. Tests write these files; the handlers read them and write them
// back when a read-write session changed them.
#include <windows.h>
#include <oaidl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vaultune_standin {

struct Picture {
    std::wstring mime; // picture attribute 8705
    std::wstring path; // 8704
    std::vector<std::uint8_t> data;
};

// One value of an attribute: VT_I4, VT_I8, VT_DATE, VT_BSTR or VT_UNKNOWN (a picture).
struct Value {
    VARTYPE vt = VT_EMPTY;
    std::int64_t number = 0;
    double date = 0;
    std::wstring text;
    Picture picture;

    static Value I4(std::int32_t v);
    static Value I8(std::int64_t v);
    static Value Date(double v);
    static Value Text(const std::wstring& v);
    static Value Image(const Picture& v);
};

struct Attribute {
    LONG id = 0;
    std::vector<Value> values;
};

struct FileContent {
    bool isProtected = true;
    std::vector<Attribute> attributes; // in file order
    // Status words the handler's checks answer (0: none of its bits set).
    ULONG tagStatus = 0;
    ULONG playStatus = 0;
    // The attribute count the handler reports, as a damaged file's header could claim it (-1: the attributes'
    // own); indexes past the attributes are refused.
    LONG claimedCount = -1;
    // The information block's values at offsets 32 and 36.
    LONG infoA = 0;
    LONG infoB = 0;
    // 16-bit PCM.
    DWORD rate = 8000;
    WORD channels = 1;
    std::vector<std::uint8_t> samples;
};

// PCM bytes of a quiet tone of `milliseconds` for the content's rate and channels.
std::vector<std::uint8_t> ToneSamples(const FileContent& content, DWORD milliseconds);

// Writes the file whole (over any earlier one, through a temporary file beside it).
bool WriteProtectedFile(const std::wstring& path, const FileContent& content);
// False when the file cannot be read or is no RIFF WAVE file; a WAVE file without the chunk reads as not
// protected.
bool ReadProtectedFile(const std::wstring& path, FileContent* content);

// The attribute of that id, or null.
Attribute* FindAttribute(FileContent& content, LONG id);

} // namespace vaultune_standin
