/*
 * Turns the raw bytes of a feed into UTF-16 text and names the encoding that was used. DecodeFeed
 * drives the rest: it measures the byte order mark, judges the character width from the first
 * bytes, then lets one rule after another try until Convert reports success, and ends in a sniff
 * that always yields a text. Labels from the HTTP header and from the XML declaration both go
 * through Lookup, which reduces aliases to a Kind and, where needed, a code page number. The
 * Unicode forms are decoded here with ill-formed input replaced, while legacy code pages depend on
 * the caller's converter. Nothing is kept between calls; the tables are constant.
 */
#include "modules/feeds/decode/FeedDecode.h"

#include <cstdint>

namespace feeddecode {

namespace {

constexpr char16_t kReplacement = 0xFFFD;
// The declaration is short; a longer start is no declaration we read.
constexpr size_t kDeclarationLimit = 512;

// Utf16 and Utf32 without a suffix mean that the label left the byte order open. Resolve must turn
// them into an Le or Be kind first, because the switch in Convert has no case for them and would
// return false.
enum class Kind { Utf8, Utf16, Utf16Le, Utf16Be, Utf32, Utf32Le, Utf32Be, Latin1, CodePage, Unknown };

// The result of a label lookup. Convert reads codePage and name for Kind::CodePage alone: for
// Latin1 it picks the page from the bytes, and for the UTF kinds the reported name comes from
// UtfName.
struct Encoding {
    Kind kind;
    unsigned codePage;
    std::string name;
};

// ASCII only and independent of the C locale, so labels compare alike on every machine; bytes from
// 0x80 up pass unchanged.
char Lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Strips spaces, tabs and both kinds of quote from the two ends, in any mix, and lower-cases the
// rest, so "Big5" in quotes and big5 compare equal. Line breaks are not stripped. Input of blanks
// and quotes alone gives an empty string.
std::string Trimmed(const std::string& text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t' || text[begin] == '"' || text[begin] == '\'')) {
        ++begin;
    }
    while (end > begin &&
           (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '"' || text[end - 1] == '\'')) {
        --end;
    }
    std::string out;
    for (size_t i = begin; i < end; ++i) {
        out += Lower(text[i]);
    }
    return out;
}

struct NamedCodePage {
    const char* name;
    unsigned codePage;
};

// Names here must be lower case and free of outer blanks and quotes, because CodePageOf compares
// them exactly with a trimmed, lower-cased label. The Latin-1 and UTF names are not in this table;
// Lookup matches those before it comes here.
constexpr NamedCodePage kCodePages[] = {
    {"big5", 950},          {"big5-hkscs", 950},    {"cn-big5", 950},        {"csbig5", 950},
    {"x-x-big5", 950},      {"euc-jp", 20932},      {"x-euc-jp", 20932},     {"cseucpkdfmtjapanese", 20932},
    {"shift_jis", 932},     {"shift-jis", 932},     {"sjis", 932},           {"x-sjis", 932},
    {"ms_kanji", 932},      {"csshiftjis", 932},    {"windows-31j", 932},    {"cp932", 932},
    {"euc-kr", 949},        {"cseuckr", 949},       {"ks_c_5601-1987", 949}, {"ksc5601", 949},
    {"cp949", 949},         {"windows-949", 949},   {"gb2312", 936},         {"gbk", 936},
    {"gb_2312-80", 936},    {"csgb2312", 936},      {"euc-cn", 936},         {"x-gbk", 936},
    {"cp936", 936},         {"gb18030", 54936},     {"koi8-r", 20866},       {"koi8", 20866},
    {"cskoi8r", 20866},     {"koi8-u", 21866},      {"tis-620", 874},        {"windows-874", 874},
    {"iso-8859-11", 874},   {"cp874", 874},         {"windows-1250", 1250},  {"windows-1251", 1251},
    {"windows-1253", 1253}, {"windows-1254", 1254}, {"windows-1255", 1255},  {"windows-1256", 1256},
    {"windows-1257", 1257}, {"windows-1258", 1258}, {"cp1250", 1250},        {"cp1251", 1251},
    {"cp1253", 1253},       {"cp1254", 1254},       {"cp1255", 1255},        {"cp1256", 1256},
    {"cp1257", 1257},       {"cp1258", 1258},       {"windows-1252", 1252},  {"cp1252", 1252},
    {"x-cp1252", 1252},     {"iso-8859-2", 28592},  {"iso-8859-3", 28593},   {"iso-8859-4", 28594},
    {"iso-8859-5", 28595},  {"iso-8859-6", 28596},  {"iso-8859-7", 28597},   {"iso-8859-8", 28598},
    {"iso-8859-9", 28599},  {"iso-8859-13", 28603}, {"iso-8859-15", 28605},  {"ibm866", 866},
    {"cp866", 866},         {"macintosh", 10000},   {"x-mac-roman", 10000},
};

// Names that mean ISO-8859-1 or its ASCII subset.
constexpr const char* kLatin1Names[] = {"iso-8859-1", "iso8859-1", "iso_8859-1",    "latin1",     "l1",
                                        "cp819",      "ibm819",    "csisolatin1",   "iso-ir-100", "us-ascii",
                                        "ascii",      "iso646-us", "ansi_x3.4-1968"};

// Tries the UTF names, then the Latin-1 aliases, then the code page table. An empty label, or one
// that none of them holds, gives Unknown, which DecodeFeed takes as the sign to go on to its next
// rule.
Encoding Lookup(const std::string& raw)
{
    const std::string name = Trimmed(raw);
    if (name.empty()) {
        return {Kind::Unknown, 0, name};
    }
    struct Utf {
        const char* name;
        Kind kind;
    };
    static const Utf utfs[] = {
        {"utf-8", Kind::Utf8},
        {"utf8", Kind::Utf8},
        {"unicode-1-1-utf-8", Kind::Utf8},
        {"utf-16", Kind::Utf16},
        {"utf16", Kind::Utf16},
        {"unicode", Kind::Utf16},
        {"ucs-2", Kind::Utf16},
        {"iso-10646-ucs-2", Kind::Utf16},
        {"utf-16le", Kind::Utf16Le},
        {"utf-16be", Kind::Utf16Be},
        {"utf-32", Kind::Utf32},
        {"utf32", Kind::Utf32},
        {"ucs-4", Kind::Utf32},
        {"iso-10646-ucs-4", Kind::Utf32},
        {"utf-32le", Kind::Utf32Le},
        {"utf-32be", Kind::Utf32Be},
    };
    for (const auto& u : utfs) {
        if (name == u.name) {
            return {u.kind, 0, name};
        }
    }
    for (const char* latin : kLatin1Names) {
        if (name == latin) {
            return {Kind::Latin1, 28591, "iso-8859-1"};
        }
    }
    const unsigned codePage = CodePageOf(name);
    return codePage ? Encoding{Kind::CodePage, codePage, name} : Encoding{Kind::Unknown, 0, name};
}

void Append(std::u16string& out, char32_t c)
{
    if (c >= 0xD800 && c <= 0xDFFF) {
        out += kReplacement;
    } else if (c < 0x10000) {
        out += static_cast<char16_t>(c);
    } else if (c <= 0x10FFFF) {
        // Example: U+1F600 less 0x10000 is 0xF600; its upper bits, 0x3D, give 0xD83D and its low
        // ten bits, 0x200, give 0xDE00.
        c -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (c >> 10));
        out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
        out += kReplacement;
    }
}

// Each ill-formed sequence becomes one replacement character; `valid` tells whether there was any.
std::u16string FromUtf8(const unsigned char* p, size_t size, bool* valid = nullptr)
{
    std::u16string out;
    // Enough for any input: a sequence never yields more units than it has bytes, as even four
    // bytes make only a surrogate pair.
    out.reserve(size);
    bool ok = true;
    size_t i = 0;
    while (i < size) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out += static_cast<char16_t>(b);
            ++i;
            continue;
        }
        size_t length = 0;
        char32_t c = 0;
        // The smallest code point that needs this many bytes. A smaller result is an overlong
        // form, such as E0 80 80 for zero, and is refused below.
        char32_t least = 0;
        // Stray continuation bytes, C0, C1 and F5 to FF match no branch, so length stays 0 and the
        // byte is replaced on its own. C0 and C1 could only begin overlong forms.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            c = b & 0x1F;
            least = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            c = b & 0x0F;
            least = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            c = b & 0x07;
            least = 0x10000;
        }
        // Counts the bytes taken, and stops before the first one that is no continuation, so that
        // byte is read afresh on the next turn. E2 82 AC gives 0x20AC; E2 82 41 gives one
        // replacement character and then the letter A.
        size_t n = 1;
        while (length != 0 && n < length && i + n < size && (p[i + n] & 0xC0) == 0x80) {
            c = (c << 6) | (p[i + n] & 0x3F);
            ++n;
        }
        if (length == 0 || n < length || c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            ok = false;
            out += kReplacement;
            i += n;
            continue;
        }
        Append(out, c);
        i += length;
    }
    if (valid) {
        *valid = ok;
    }
    return out;
}

std::u16string FromUtf16(const unsigned char* p, size_t size, bool bigEndian)
{
    std::u16string out;
    out.reserve(size / 2);
    // An odd last byte has no partner and is dropped.
    for (size_t i = 0; i + 1 < size; i += 2) {
        out += static_cast<char16_t>(bigEndian ? (p[i] << 8) | p[i + 1] : p[i] | (p[i + 1] << 8));
    }
    // Unpaired surrogates would make the parser refuse the whole text.
    for (size_t i = 0; i < out.size(); ++i) {
        const char16_t c = out[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < out.size() && out[i + 1] >= 0xDC00 && out[i + 1] <= 0xDFFF) {
            // Steps over the low half of a proper pair, which the next turn would otherwise take
            // for an unpaired surrogate.
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            out[i] = kReplacement;
        }
    }
    return out;
}

std::u16string FromUtf32(const unsigned char* p, size_t size, bool bigEndian)
{
    std::u16string out;
    out.reserve(size / 4);
    // One to three bytes left at the end are dropped. Each byte is widened to char32_t before its
    // shift, since a high byte moved up by 24 would not fit a signed int. Append replaces
    // surrogates and values above 0x10FFFF.
    for (size_t i = 0; i + 3 < size; i += 4) {
        const char32_t c =
            bigEndian ? (char32_t(p[i]) << 24) | (char32_t(p[i + 1]) << 16) | (char32_t(p[i + 2]) << 8) | p[i + 3]
                      : (char32_t(p[i + 3]) << 24) | (char32_t(p[i + 2]) << 16) | (char32_t(p[i + 1]) << 8) | p[i];
        Append(out, c);
    }
    return out;
}

// These values are control codes in ISO-8859-1 but mostly printable in windows-1252, where 0x93 is
// a curly opening quote, so finding one tells the two apart.
bool HasC1Bytes(const unsigned char* p, size_t size)
{
    for (size_t i = 0; i < size; ++i) {
        if (p[i] >= 0x80 && p[i] <= 0x9F) {
            return true;
        }
    }
    return false;
}

// The layout the first bytes show when there is no byte order mark (the table of XML's encoding autodetection).
Kind Family(const unsigned char* p, size_t size)
{
    if (size >= 4) {
        if (p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == '<') {
            return Kind::Utf32Be;
        }
        if (p[0] == '<' && p[1] == 0 && p[2] == 0 && p[3] == 0) {
            return Kind::Utf32Le;
        }
        if (p[0] == 0 && p[1] == '<' && p[2] == 0 && p[3] == '?') {
            return Kind::Utf16Be;
        }
        if (p[0] == '<' && p[1] == 0 && p[2] == '?' && p[3] == 0) {
            return Kind::Utf16Le;
        }
    }
    // Says only that markup seems to take one byte per character. Big5 and windows-1252 feeds land
    // here too, as does input under four bytes, so DecodeFeed still asks the declaration.
    return Kind::Utf8;
}

// The encoding named in the declaration that the text starts with (any UTF-16 text, or ASCII-compatible
// bytes widened), empty when there is none.
std::string DeclaredEncoding(const std::u16string& start)
{
    if (start.compare(0, 5, u"<?xml") != 0) {
        return {};
    }
    const size_t end = start.find(u"?>");
    const std::u16string declaration = start.substr(0, end == std::u16string::npos ? kDeclarationLimit : end);
    const size_t key = declaration.find(u"encoding");
    if (key == std::u16string::npos) {
        return {};
    }
    size_t i = key + 8;
    while (i < declaration.size() &&
           (declaration[i] == u' ' || declaration[i] == u'\t' || declaration[i] == u'\r' || declaration[i] == u'\n')) {
        ++i;
    }
    if (i >= declaration.size() || declaration[i] != u'=') {
        return {};
    }
    ++i;
    while (i < declaration.size() && (declaration[i] == u' ' || declaration[i] == u'\t')) {
        ++i;
    }
    if (i >= declaration.size() || (declaration[i] != u'"' && declaration[i] != u'\'')) {
        return {};
    }
    const char16_t quote = declaration[i++];
    std::string name;
    while (i < declaration.size() && declaration[i] != quote && name.size() < 64) {
        const char16_t c = declaration[i++];
        // No known name contains a question mark, so a label with a non-ASCII character fails the
        // lookup instead of matching by accident.
        name += c < 0x80 ? static_cast<char>(c) : '?';
    }
    return name;
}

// Gives each byte the code unit of the same value, which is exactly ISO-8859-1. It also serves for
// reading a declaration in an unknown single-byte encoding, because the keywords looked for are
// ASCII.
std::u16string Widen(const unsigned char* p, size_t size)
{
    std::u16string out;
    for (size_t i = 0; i < size; ++i) {
        out += static_cast<char16_t>(p[i]);
    }
    return out;
}

Kind Resolve(Kind kind, Kind family)
{
    // Without a byte order mark the layout of the first characters tells the byte order; big-endian else.
    if (kind == Kind::Utf16) {
        return family == Kind::Utf16Le ? Kind::Utf16Le : Kind::Utf16Be;
    }
    if (kind == Kind::Utf32) {
        return family == Kind::Utf32Le ? Kind::Utf32Le : Kind::Utf32Be;
    }
    return kind;
}

const char* UtfName(Kind kind)
{
    switch (kind) {
    case Kind::Utf8:
        return "utf-8";
    case Kind::Utf16Le:
        return "utf-16le";
    case Kind::Utf16Be:
        return "utf-16be";
    case Kind::Utf32Le:
        return "utf-32le";
    case Kind::Utf32Be:
        return "utf-32be";
    default:
        return "";
    }
}

// Decodes with the encoding; false when the converter cannot.
bool Convert(const Encoding& encoding, Kind family, const unsigned char* p, size_t size,
             const CodePageConverter& convert, DecodedFeed& out)
{
    // From here on the byte order is settled. out.encoding is written only on success, but a
    // converter that fails may have touched out.text, so the caller must replace the text after a
    // false return.
    const Kind kind = Resolve(encoding.kind, family);
    switch (kind) {
    case Kind::Utf8:
        out.text = FromUtf8(p, size);
        break;
    case Kind::Utf16Le:
    case Kind::Utf16Be:
        out.text = FromUtf16(p, size, kind == Kind::Utf16Be);
        break;
    case Kind::Utf32Le:
    case Kind::Utf32Be:
        out.text = FromUtf32(p, size, kind == Kind::Utf32Be);
        break;
    case Kind::Latin1: {
        const bool c1 = HasC1Bytes(p, size);
        // A feed labelled iso-8859-1 that contains 0x93 is therefore converted with page 1252 and
        // reported as windows-1252.
        const unsigned codePage = c1 ? 1252 : 28591;
        if (!convert || !convert(codePage, reinterpret_cast<const char*>(p), size, out.text)) {
            // With bytes in 0x80 to 0x9F, plain widening would produce control characters, so the
            // failure goes back to the caller. Without them widening gives the same text as the
            // code page, and no converter is needed.
            if (c1) {
                return false;
            }
            out.text = Widen(p, size);
        }
        out.encoding = c1 ? "windows-1252" : "iso-8859-1";
        return true;
    }
    case Kind::CodePage:
        if (!convert || !convert(encoding.codePage, reinterpret_cast<const char*>(p), size, out.text)) {
            return false;
        }
        out.encoding = encoding.name;
        return true;
    default:
        return false;
    }
    // Reached by the UTF kinds alone. They cannot fail, because ill-formed input has been replaced
    // rather than refused.
    out.encoding = UtfName(kind);
    return true;
}

// Returns the length of the mark, or 0 with `kind` left alone. The 32-bit little-endian mark FF FE
// 00 00 begins with the 16-bit one, so it has to be tested first; in the other order such a feed
// would be read as UTF-16.
size_t ByteOrderMark(const unsigned char* p, size_t size, Kind& kind)
{
    if (size >= 4 && p[0] == 0xFF && p[1] == 0xFE && p[2] == 0 && p[3] == 0) {
        kind = Kind::Utf32Le;
        return 4;
    }
    if (size >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 0xFE && p[3] == 0xFF) {
        kind = Kind::Utf32Be;
        return 4;
    }
    if (size >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
        kind = Kind::Utf8;
        return 3;
    }
    if (size >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        kind = Kind::Utf16Le;
        return 2;
    }
    if (size >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        kind = Kind::Utf16Be;
        return 2;
    }
    return 0;
}

} // namespace

// Trims and lower-cases the name itself, so it can be called with a raw label as well as from
// Lookup.
unsigned CodePageOf(const std::string& name)
{
    const std::string wanted = Trimmed(name);
    for (const auto& entry : kCodePages) {
        if (wanted == entry.name) {
            return entry.codePage;
        }
    }
    return 0;
}

// Example: Application/Atom+XML; Charset="UTF-8" gives utf-8. A type such as text/html gives
// nothing even when it carries a charset, which leaves the choice to the declaration or the sniff.
std::string XmlMediaTypeCharset(const std::string& contentType)
{
    const size_t semicolon = contentType.find(';');
    const std::string type = Trimmed(contentType.substr(0, semicolon));
    const bool xml = type == "text/xml" || type == "application/xml" ||
                     (type.size() > 4 && type.compare(type.size() - 4, 4, "+xml") == 0);
    if (!xml || semicolon == std::string::npos) {
        return {};
    }
    size_t i = semicolon;
    // `i` stands on the semicolon before the parameter being read. The first charset parameter
    // wins, and the loop ends when no further semicolon is found.
    while (i != std::string::npos && i < contentType.size()) {
        const size_t next = contentType.find(';', i + 1);
        const std::string parameter =
            contentType.substr(i + 1, next == std::string::npos ? std::string::npos : next - i - 1);
        const size_t equals = parameter.find('=');
        if (equals != std::string::npos && Trimmed(parameter.substr(0, equals)) == "charset") {
            return Trimmed(parameter.substr(equals + 1));
        }
        i = next;
    }
    return {};
}

// Example: version="1.0" encoding="big5" becomes version="1.0". The text stays untouched unless
// the whole attribute, closing quote included, lies before the end of the declaration.
void NeutraliseDeclaredEncoding(std::u16string& text)
{
    // The blank after the first five characters matters: an xml-stylesheet instruction starts with
    // the same five and is no declaration.
    if (text.compare(0, 5, u"<?xml") != 0 || text.size() < 6 ||
        !(text[5] == u' ' || text[5] == u'\t' || text[5] == u'\r' || text[5] == u'\n')) {
        return;
    }
    const size_t end = text.find(u"?>");
    if (end == std::u16string::npos || end > kDeclarationLimit) {
        return;
    }
    const size_t key = text.find(u"encoding", 5);
    if (key == std::u16string::npos || key > end) {
        return;
    }
    size_t i = key + 8;
    auto blank = [&text](size_t at) {
        return text[at] == u' ' || text[at] == u'\t' || text[at] == u'\r' || text[at] == u'\n';
    };
    while (i < end && blank(i)) {
        ++i;
    }
    if (i >= end || text[i] != u'=') {
        return;
    }
    ++i;
    while (i < end && blank(i)) {
        ++i;
    }
    if (i >= end || (text[i] != u'"' && text[i] != u'\'')) {
        return;
    }
    const size_t close = text.find(text[i], i + 1);
    if (close == std::u16string::npos || close >= end) {
        return;
    }
    // The blanks before the attribute go with it, but never the opening five characters. Blanks
    // after the closing quote stay and still separate a following standalone attribute from what
    // precedes it.
    size_t from = key;
    while (from > 5 && blank(from - 1)) {
        --from;
    }
    text.erase(from, close + 1 - from);
}

DecodedFeed DecodeFeed(const char* bytes, size_t size, const std::string& contentType, const CodePageConverter& convert)
{
    DecodedFeed out;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes);
    // A null pointer counts as an empty feed; with size 0 none of the functions below reads
    // through it.
    if (p == nullptr) {
        size = 0;
    }
    Kind bom = Kind::Unknown;
    const size_t skip = ByteOrderMark(p, size, bom);
    // A byte order mark settles the layout by itself; the first characters are looked at only when
    // there is none.
    const Kind family = skip ? bom : Family(p, size);
    const unsigned char* body = p + skip;
    const size_t length = size - skip;

    bool done = false;
    if (skip) {
        done = Convert(Encoding{bom, 0, {}}, family, body, length, convert, out);
        out.source = EncodingSource::Bom;
    }
    if (!done) {
        const std::string charset = XmlMediaTypeCharset(contentType);
        if (!charset.empty()) {
            const Encoding encoding = Lookup(charset);
            // The family goes along so that a bare utf-16 or utf-32 label can take its byte order
            // from the first characters. If this rule fails, the source set here is overwritten by
            // whichever rule succeeds later.
            done = encoding.kind != Kind::Unknown && Convert(encoding, family, body, length, convert, out);
            out.source = EncodingSource::Http;
        }
    }
    if (!done) {
        if (family != Kind::Utf8) {
            // A 16- or 32-bit layout: the declaration can only confirm it.
            done = Convert(Encoding{family, 0, {}}, family, body, length, convert, out);
            out.source = EncodingSource::Declaration;
        } else {
            const std::string declared =
                DeclaredEncoding(Widen(body, length < kDeclarationLimit ? length : kDeclarationLimit));
            const Encoding encoding = Lookup(declared);
            // Single-byte bytes that call themselves UTF-16 or UTF-32 are wrong about it; the sniff decides.
            const bool wide = encoding.kind == Kind::Utf16 || encoding.kind == Kind::Utf16Le ||
                              encoding.kind == Kind::Utf16Be || encoding.kind == Kind::Utf32 ||
                              encoding.kind == Kind::Utf32Le || encoding.kind == Kind::Utf32Be;
            if (encoding.kind != Kind::Unknown && !wide) {
                done = Convert(encoding, family, body, length, convert, out);
                out.source = EncodingSource::Declaration;
            }
        }
    }
    if (!done) {
        bool valid = false;
        out.text = FromUtf8(body, length, &valid);
        out.encoding = "utf-8";
        out.source = EncodingSource::Sniff;
        if (!valid) {
            // A separate object, so that a failing converter leaves the UTF-8 text and its
            // replacement characters in place. Example: E9 followed by a space is not valid UTF-8,
            // so the text is converted again as windows-1252, where E9 is an e with an acute
            // accent.
            DecodedFeed latin;
            if (Convert(Encoding{Kind::CodePage, 1252, "windows-1252"}, family, body, length, convert, latin)) {
                out.text.swap(latin.text);
                out.encoding = "windows-1252";
            }
        }
    }
    // Done on every path, since the text is now UTF-16 and a label such as big5 no longer
    // describes it.
    NeutraliseDeclaredEncoding(out.text);
    return out;
}

} // namespace feeddecode
