#pragma once
// A downloaded feed into its document: the bytes become text by our own rules (modules/feeds/decode) through
// the platform's code pages, the text is loaded as it stands, and when the strict load refuses it, it is
// repaired once and loaded again.
#include <windows.h>

#include <string>

class CXmlDoc;

// The most a feed body may have: the parser takes at most 10,000,000 characters from a text, and four bytes a
// character (UTF-32) is the widest form. Larger bodies are not read to the end.
constexpr DWORD kMaxFeedBytes = 40000000;

struct FeedLoadInfo {
    std::wstring encoding;   // what the bytes were read as
    size_t repairs = 0;      // places the repair changed; 0 when the text loaded as it stood
    std::wstring firstError; // why the text did not load as it stood
    std::wstring error;      // why it did not load at all; empty when it loaded
};

// Loads the file (at most kMaxFeedBytes) into `doc` (created for documents from outside). `contentType` is the
// response's Content-Type header. True when the document loaded.
bool LoadFeedFile(CXmlDoc& doc, const std::wstring& path, const std::wstring& contentType, FeedLoadInfo& info);
// The same for bytes in memory.
bool LoadFeedBytes(CXmlDoc& doc, const char* bytes, size_t size, const std::wstring& contentType, FeedLoadInfo& info);

// Bytes of a code page as UTF-16 through MultiByteToWideChar; false when the platform lacks the code page.
bool ConvertCodePage(unsigned codePage, const char* bytes, size_t size, std::u16string& text);
