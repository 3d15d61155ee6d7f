// The media format stand-in's header rewrite keeps every attribute where the file had it: with the header
// extension (and its metadata library) before the descriptions, a rewrite that moved the library's small
// values into the extended description changed which value of a name came first (a composer, an ISRC, the
// first picture), and the WMA file component then read other tags than the file has.
#include "standins/wmformat/AsfHeader.h"
#include "tests/support/AsfFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

void Le(std::string& out, uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
}

// One metadata library record of stream 0: a string value.
std::string Record(const std::wstring& name, const std::wstring& value, uint16_t language)
{
    const std::string n = asffixture::Text(name);
    const std::string v = asffixture::Text(value);
    std::string r;
    Le(r, language, 2);
    Le(r, 0, 2);
    Le(r, n.size(), 2);
    Le(r, 0, 2); // a string
    Le(r, v.size(), 4);
    return r + n + v;
}

// The file with a header extension holding these records put before every other object of its header.
std::string WithLibraryFirst(const std::string& file, const std::vector<std::string>& records)
{
    std::string library;
    Le(library, records.size(), 2);
    for (const std::string& r : records) {
        library += r;
    }
    const std::string libraryGuid("\x94\x1C\x23\x44\x98\x94\xD1\x49\xA1\x41\x1D\x13\x4E\x45\x70\x54", 16);
    std::string libraryObject = libraryGuid;
    Le(libraryObject, 24 + library.size(), 8);
    libraryObject += library;
    std::string body("\x11\xD2\xD3\xAB\xBA\xA9\xCF\x11\x8E\xE6\x00\xC0\x0C\x20\x53\x65", 16);
    Le(body, 6, 2);
    Le(body, libraryObject.size(), 4);
    body += libraryObject;
    std::string extension("\xB5\x03\xBF\x5F\x2E\xA9\xCF\x11\x8E\xE3\x00\xC0\x0C\x20\x53\x65", 16);
    Le(extension, 24 + body.size(), 8);
    extension += body;
    std::string out = file.substr(0, 30) + extension + file.substr(30);
    std::string size;
    Le(size, asffixture::HeaderSize(file) + extension.size(), 8);
    out.replace(16, 8, size);
    out[24] = static_cast<char>(out[24] + 1);
    return out;
}

// The stored attributes but the title: name, language and value, in order.
std::vector<std::u16string> Tags(const asf::Header& header)
{
    std::vector<std::u16string> tags;
    for (const asf::Attribute& a : header.attributes) {
        if (!a.computed && a.name != u"Title") {
            tags.push_back(a.name + u"/" + static_cast<char16_t>(u'0' + a.language) + u"/" +
                           std::u16string(reinterpret_cast<const char16_t*>(a.value.data()), a.value.size() / 2));
        }
    }
    return tags;
}

TEST(AsfHeaderRewrite, ATitleWriteKeepsEveryOtherTagInItsPlaceAndOrder)
{
    asffixture::Spec spec;
    spec.title = L"Old title";
    spec.extended = {{L"WM/Composer", asffixture::ValueType::String, asffixture::Text(L"third")}};
    const std::string file = WithLibraryFirst(
        asffixture::Build(spec), {Record(L"WM/Composer", L"first", 0), Record(L"WM/Composer", L"second", 1),
                                  Record(L"WM/ISRC", L"AA", 0), Record(L"WM/ISRC", L"BB", 2)});
    const size_t headerSize = asffixture::HeaderSize(file);
    asf::Header header;
    ASSERT_EQ(asf::ParseResult::Ok,
              asf::ParseHeader(reinterpret_cast<const uint8_t*>(file.data()), headerSize, header));
    const std::vector<std::u16string> before = Tags(header);
    ASSERT_EQ(5u, before.size());
    // As the WMA file component writes a title: every old value removed, the new one added.
    auto& attributes = header.attributes;
    for (size_t i = attributes.size(); i-- > 0;) {
        if (attributes[i].name == u"Title") {
            attributes.erase(attributes.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    asf::Attribute title;
    title.name = u"Title";
    const std::string text = asffixture::Text(L"New title");
    title.value.assign(text.begin(), text.end());
    attributes.push_back(title);

    const std::vector<uint8_t> written = asf::WriteHeader(header, file.size() - headerSize);
    asf::Header again;
    ASSERT_EQ(asf::ParseResult::Ok, asf::ParseHeader(written.data(), written.size(), again));
    EXPECT_TRUE(before == Tags(again));
    size_t titles = 0;
    for (const asf::Attribute& a : again.attributes) {
        titles += a.name == u"Title" ? 1 : 0;
        if (a.name == u"Title") {
            EXPECT_TRUE(a.value == title.value);
        }
    }
    EXPECT_EQ(1u, titles);
}

} // namespace
