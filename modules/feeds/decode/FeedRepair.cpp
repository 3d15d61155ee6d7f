/*
 * Copies decoded feed text and repairs references that an XML parser would refuse.
 * RepairFeedMarkup walks the text once: CDATA sections, comments, processing instructions and the
 * document type are copied whole, and each ampersand elsewhere is offered to WellFormedReference,
 * then to HtmlReference, and escaped if neither takes it. SkipDoctype collects the entity names
 * the feed declares, so they are known only to references that come after the document type.
 */
#include "modules/feeds/decode/FeedRepair.h"

#include <set>

#include "modules/feeds/decode/HtmlEntities.h"

namespace feeddecode {

namespace {

// Longer than any name of HTML's list; a longer run is no reference.
constexpr size_t kLongestName = 40;

bool IsAsciiLetter(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

bool IsDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

bool IsHexDigit(char16_t c)
{
    return IsDigit(c) || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Any unit from 0x80 up counts, surrogates included, so names in other scripts pass without a
// character table.
bool IsNameStart(char16_t c)
{
    return IsAsciiLetter(c) || c == u'_' || c == u':' || c >= 0x80;
}

bool IsNameChar(char16_t c)
{
    return IsNameStart(c) || IsDigit(c) || c == u'-' || c == u'.';
}

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// `at` must not lie beyond the end of the text, or compare throws. A prefix cut off by the end
// simply does not match.
bool StartsWith(const std::u16string& text, size_t at, const char16_t* prefix)
{
    return text.compare(at, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

// Where the section that starts at `at` ends (one past it); the end of the text when it is not closed.
size_t SkipTo(const std::u16string& text, size_t at, const char16_t* close)
{
    // Callers pass a position after the opening mark, so the dashes that open a comment cannot
    // also close it.
    const size_t found = text.find(close, at);
    return found == std::u16string::npos ? text.size() : found + std::char_traits<char16_t>::length(close);
}

// One past the document type declaration at `at`, skipping its internal subset and quoted literals; the
// general entities it declares are added to `declared`.
size_t SkipDoctype(const std::u16string& text, size_t at, std::set<std::u16string>& declared)
{
    size_t i = at + 9;
    // Inside the square brackets a closing angle bracket ends an inner declaration; only one at
    // depth 0 ends the document type.
    int depth = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        if (c == u'"' || c == u'\'') {
            const size_t close = text.find(c, i + 1);
            i = close == std::u16string::npos ? text.size() : close + 1;
        } else if (StartsWith(text, i, u"<!--")) {
            i = SkipTo(text, i + 4, u"-->");
        } else if (StartsWith(text, i, u"<!ENTITY")) {
            size_t j = i + 8;
            while (j < text.size() && IsBlank(text[j])) {
                ++j;
            }
            // A percent sign introduces a parameter entity, which cannot be referenced with an
            // ampersand in the content.
            if (j < text.size() && text[j] != u'%') {
                const size_t start = j;
                while (j < text.size() && IsNameChar(text[j]) && j - start <= kLongestName) {
                    ++j;
                }
                declared.insert(text.substr(start, j - start));
            }
            // Scanning resumes after the name. The quoted value is then skipped as a literal, so
            // brackets inside it do not count.
            i = j;
        } else if (c == u'[') {
            ++depth;
            ++i;
        } else if (c == u']') {
            --depth;
            ++i;
        } else if (c == u'>' && depth <= 0) {
            return i + 1;
        } else {
            ++i;
        }
    }
    return text.size();
}

// Numeric references need no declaration, unlike HTML's names. They also keep markup characters
// harmless: HTML's LT entity becomes &#60; and not a bare bracket that would open a tag.
void AppendNumeric(std::u16string& out, char32_t c)
{
    const std::string digits = std::to_string(static_cast<unsigned long>(c));
    out += u"&#";
    for (char d : digits) {
        out += static_cast<char16_t>(d);
    }
    out += u';';
}

// The length of the reference at `at` ("&...;") when it needs no repair; 0 otherwise.
size_t WellFormedReference(const std::u16string& text, size_t at, const std::set<std::u16string>& declared)
{
    size_t i = at + 1;
    if (i < text.size() && text[i] == u'#') {
        ++i;
        // XML allows only the lower-case x. &#X41; is therefore not accepted here and ends up with
        // its ampersand escaped.
        const bool hex = i < text.size() && text[i] == u'x';
        if (hex) {
            ++i;
        }
        const size_t start = i;
        while (i < text.size() && (hex ? IsHexDigit(text[i]) : IsDigit(text[i])) && i - start <= kLongestName) {
            ++i;
        }
        return i > start && i < text.size() && text[i] == u';' ? i + 1 - at : 0;
    }
    if (i >= text.size() || !IsNameStart(text[i])) {
        return 0;
    }
    const size_t start = i;
    while (i < text.size() && IsNameChar(text[i]) && i - start <= kLongestName) {
        ++i;
    }
    if (i >= text.size() || text[i] != u';') {
        return 0;
    }
    const std::u16string name = text.substr(start, i - start);
    static const char16_t* const xmlOwn[] = {u"amp", u"lt", u"gt", u"quot", u"apos"};
    for (const char16_t* own : xmlOwn) {
        if (name == own) {
            return i + 1 - at;
        }
    }
    // A name the feed declares itself is kept, even if HTML has one too, so the feed's own meaning
    // wins.
    return declared.count(name) ? i + 1 - at : 0;
}

// An HTML entity at `at`: its numeric references appended and the length of the reference, or 0.
size_t HtmlReference(const std::u16string& text, size_t at, std::u16string& out)
{
    char name[kLongestName + 1];
    size_t length = 0;
    size_t i = at + 1;
    // The length limit keeps the writes inside `name`. No terminator is stored; the lookup gets
    // the length instead.
    while (i < text.size() && length < kLongestName && (IsAsciiLetter(text[i]) || IsDigit(text[i]))) {
        name[length++] = static_cast<char>(text[i++]);
    }
    if (length == 0 || i >= text.size() || text[i] != u';') {
        return 0;
    }
    const HtmlEntity* entity = FindHtmlEntity(name, length);
    if (entity == nullptr) {
        return 0;
    }
    AppendNumeric(out, entity->first);
    // Some HTML entities stand for two code points and need two references.
    if (entity->second != 0) {
        AppendNumeric(out, entity->second);
    }
    return i + 1 - at;
}

} // namespace

size_t RepairFeedMarkup(const std::u16string& text, std::u16string& repaired)
{
    repaired.clear();
    repaired.reserve(text.size() + text.size() / 16);
    std::set<std::u16string> declared;
    size_t changes = 0;
    size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        size_t end = i;
        if (c == u'<') {
            if (StartsWith(text, i, u"<![CDATA[")) {
                end = SkipTo(text, i + 9, u"]]>");
            } else if (StartsWith(text, i, u"<!--")) {
                end = SkipTo(text, i + 4, u"-->");
            } else if (StartsWith(text, i, u"<?")) {
                end = SkipTo(text, i + 2, u"?>");
            } else if (StartsWith(text, i, u"<!DOCTYPE")) {
                end = SkipDoctype(text, i, declared);
            }
        }
        if (end > i) {
            repaired.append(text, i, end - i);
            i = end;
            continue;
        }
        if (c != u'&') {
            repaired += c;
            ++i;
            continue;
        }
        // Must come before the HTML lookup and the escaping, or a correct &amp; would be changed
        // and counted.
        if (const size_t keep = WellFormedReference(text, i, declared)) {
            repaired.append(text, i, keep);
            i += keep;
            continue;
        }
        // Counts repaired places, not characters. A result of 0 means that `repaired` equals
        // `text`.
        ++changes;
        if (const size_t used = HtmlReference(text, i, repaired)) {
            i += used;
            continue;
        }
        // Only the ampersand is consumed, and what follows is scanned as usual: "Q & A" becomes "Q
        // &amp; A".
        repaired += u"&amp;";
        ++i;
    }
    return changes;
}

} // namespace feeddecode
