#pragma once
// A downloaded feed's bytes as text, by our own rules rather than the parser's: the byte order mark, then the
// charset of an XML media type's Content-Type (the charset of text/xml and application/xml is authoritative),
// then the XML declaration's encoding, then a sniff (UTF-8 when the bytes are valid UTF-8, else windows-1252).
// ISO-8859-1 and US-ASCII become windows-1252 when bytes in 0x80-0x9F show that the feed means it. The UTF
// forms are decoded here; legacy code pages go through the converter the caller gives (the platform's code
// pages on Windows). Portable: no platform headers, reads nothing outside the given bytes.
#include <cstddef>
#include <functional>
#include <string>

namespace feeddecode {

// Converts bytes of a code page to UTF-16. False when the code page is not available.
using CodePageConverter = std::function<bool(unsigned codePage, const char* bytes, size_t size, std::u16string& text)>;

enum class EncodingSource { Bom, Http, Declaration, Sniff };

struct DecodedFeed {
    std::u16string text;  // without the byte order mark, the declaration's encoding removed
    std::string encoding; // the encoding used, as a lower-case name ("utf-8", "big5", "windows-1252")
    EncodingSource source = EncodingSource::Sniff;
};

// Decodes the feed. A charset or declared encoding that is unknown, or that the converter cannot handle,
// is passed over for the next rule; the sniff always gives a text.
DecodedFeed DecodeFeed(const char* bytes, size_t size, const std::string& contentType,
                       const CodePageConverter& convert);

// The charset parameter of a Content-Type when its media type is an XML one (text/xml, application/xml,
// any "+xml"); empty otherwise.
std::string XmlMediaTypeCharset(const std::string& contentType);

// Removes the encoding pseudo-attribute from an XML declaration at the start of the text, so that a parser
// given the text does not decode it again. The rest of the declaration stays.
void NeutraliseDeclaredEncoding(std::u16string& text);

// The Windows code page of a legacy encoding's name (any case, common aliases), or 0 when it is none we know;
// the UTF forms give 0 as well.
unsigned CodePageOf(const std::string& name);

} // namespace feeddecode
