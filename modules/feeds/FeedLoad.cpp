/*
 * Turns the bytes of a feed into a loaded XML document. LoadFeedFile reads the file whole, within
 * the size limit, and hands the bytes to LoadFeedBytes. That has DecodeFeed make UTF-16 text of
 * them, with ConvertCodePage passed in for code page conversions, and loads the text. Text the
 * parser refuses goes through RepairFeedMarkup and gets one more try. FeedLoadInfo carries out the
 * encoding, the repair count and the errors.
 */
#include "modules/feeds/FeedLoad.h"

#include "base/XmlDoc.h"
#include "framework/Handles.h"
#include "modules/feeds/decode/FeedDecode.h"
#include "modules/feeds/decode/FeedRepair.h"

#include <vector>

namespace {

std::wstring AsWide(const std::u16string& text)
{
    return std::wstring(text.begin(), text.end());
}

// Widens char by char, so only ASCII comes out right.
std::wstring AsWide(const std::string& ascii)
{
    return std::wstring(ascii.begin(), ascii.end());
}

bool ReadBounded(const std::wstring& path, std::vector<char>& bytes, std::wstring& error)
{
    bytes.clear();
    fw::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size = {};
    if (!file || !::GetFileSizeEx(file.get(), &size)) {
        error = L"the feed file cannot be read";
        return false;
    }
    // Checked before the allocation: exactly 40000000 bytes still pass, and the size then fits the
    // DWORD cast below.
    if (size.QuadPart > kMaxFeedBytes) {
        error = L"the feed has more than " + std::to_wstring(kMaxFeedBytes) + L" bytes";
        return false;
    }
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // An empty file skips the read and succeeds with no bytes; a short read is a failure.
    if (!bytes.empty() && (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
                           read != bytes.size())) {
        error = L"the feed file cannot be read";
        return false;
    }
    return true;
}

} // namespace

bool ConvertCodePage(unsigned codePage, const char* bytes, size_t size, std::u16string& text)
{
    text.clear();
    if (!::IsValidCodePage(codePage)) {
        return false;
    }
    // MultiByteToWideChar fails on a length of 0, so empty input is answered here.
    if (size == 0) {
        return true;
    }
    const int chars = ::MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(size), nullptr, 0);
    if (chars <= 0) {
        return false;
    }
    std::wstring wide(static_cast<size_t>(chars), L'\0');
    if (::MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(size), &wide[0], chars) != chars) {
        return false;
    }
    text.assign(wide.begin(), wide.end());
    return true;
}

bool LoadFeedBytes(CXmlDoc& doc, const char* bytes, size_t size, const std::wstring& contentType, FeedLoadInfo& info)
{
    info = FeedLoadInfo();
    const std::string type(contentType.begin(), contentType.end());
    const feeddecode::DecodedFeed decoded = feeddecode::DecodeFeed(bytes, size, type, ConvertCodePage);
    info.encoding = AsWide(decoded.encoding);
    // A document the caller has already created is used as it is, with the settings made on it.
    if (!doc && doc.Create(kXmlFromOutside) != S_OK) {
        info.error = L"no document";
        return false;
    }
    if (doc.LoadXml(AsWide(decoded.text)) == S_OK) {
        return true;
    }
    info.firstError = doc.LastLoadError();
    std::u16string repaired;
    info.repairs = feeddecode::RepairFeedMarkup(decoded.text, repaired);
    // Without a repair the text is the same, and a second load would fail alike.
    if (info.repairs == 0) {
        info.error = info.firstError;
        return false;
    }
    if (doc.LoadXml(AsWide(repaired)) == S_OK) {
        return true;
    }
    info.error = doc.LastLoadError();
    return false;
}

bool LoadFeedFile(CXmlDoc& doc, const std::wstring& path, const std::wstring& contentType, FeedLoadInfo& info)
{
    // Reset here too, as a failed read never reaches LoadFeedBytes.
    info = FeedLoadInfo();
    std::vector<char> bytes;
    std::wstring error;
    if (!ReadBounded(path, bytes, error)) {
        info.error = error;
        return false;
    }
    return LoadFeedBytes(doc, bytes.data(), bytes.size(), contentType, info);
}
