/*
 * Feed markup is written anew rather than edited: one pass copies the text, rebuilds the listed
 * tags from their parsed parts and leaves out the rest. Sanitizer::Run drives the pass and hands
 * each "<" to Markup, which skips comments and declarations, or has ReadTag parse a tag and gives
 * it to Open or Close. These share the output, the stack of open elements and the drop state.
 * Attribute values are decoded before the URL check and escaped again when written, so what was
 * checked is what goes out. HtmlToText works on the sanitised result, not on the raw markup.
 */
#include "modules/markup/HtmlSanitizer.h"

#include <algorithm>
#include <cwchar>
#include <vector>

#include "modules/markup/UrlResolve.h"

namespace markup {
namespace {

// Sorted, for the binary searches below.
const wchar_t* const kSafeElements[] = {
    L"a",     L"abbr",  L"acronym", L"address",  L"b",   L"big", L"blockquote", L"br",    L"caption", L"center",
    L"cite",  L"code",  L"col",     L"colgroup", L"dd",  L"del", L"dfn",        L"div",   L"dl",      L"dt",
    L"em",    L"font",  L"h1",      L"h2",       L"h3",  L"h4",  L"h5",         L"h6",    L"hr",      L"i",
    L"img",   L"ins",   L"kbd",     L"li",       L"ol",  L"p",   L"pre",        L"q",     L"s",       L"samp",
    L"small", L"span",  L"strike",  L"strong",   L"sub", L"sup", L"table",      L"tbody", L"td",      L"tfoot",
    L"th",    L"thead", L"tr",      L"tt",       L"u",   L"ul",  L"var",
};
// Open ends these with "/>" and keeps them off the stack, so they get no end tag. An entry has
// effect only if it is in kSafeElements as well, because Markup passes no other tag to Open.
const wchar_t* const kVoidElements[] = {L"br", L"col", L"hr", L"img"};
// Dropped with everything inside: code, styles, frames, embedded objects and forms' lists.
// Void ones (embed, frame) have no content: they are dropped as any unlisted tag is.
const wchar_t* const kDroppedWithContent[] = {
    L"applet",  L"audio",    L"canvas",   L"frameset", L"head",   L"iframe", L"math",
    L"noembed", L"noframes", L"noscript", L"object",   L"script", L"select", L"style",
    L"svg",     L"template", L"textarea", L"title",    L"video",  L"xml",
};
// Open leaves out whatever is not listed, such as "onclick" and "style". An attribute added here
// that holds a URL must go into kUrlAttributes too, or its value is written without the scheme
// check.
const wchar_t* const kSafeAttributes[] = {
    L"align", L"alt",     L"border", L"cellpadding", L"cellspacing", L"cite",    L"color", L"colspan", L"dir",
    L"face",  L"height",  L"href",   L"hspace",      L"lang",        L"rowspan", L"size",  L"span",    L"src",
    L"start", L"summary", L"title",  L"type",        L"valign",      L"vspace",  L"width",
};
const wchar_t* const kUrlAttributes[] = {L"cite", L"href", L"src"};

// The comparison is by character code and case-sensitive, so names must be in lower case already,
// as ElementName and ReadTag leave them.
template <size_t N> bool InList(const wchar_t* const (&list)[N], const std::wstring& name)
{
    return std::binary_search(std::begin(list), std::end(list), name.c_str(),
                              [](const wchar_t* a, const wchar_t* b) { return std::wcscmp(a, b) < 0; });
}

bool IsNameStart(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool IsNameChar(wchar_t c)
{
    return IsNameStart(c) || (c >= L'0' && c <= L'9') || c == L'-' || c == L':' || c == L'_' || c == L'.';
}

bool IsDigit(wchar_t c)
{
    return c >= L'0' && c <= L'9';
}

bool IsHexDigit(wchar_t c)
{
    return IsDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

bool IsSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f';
}

wchar_t Lower(wchar_t c)
{
    return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Lower case, without a namespace prefix ("xhtml:p" is "p").
std::wstring ElementName(const std::wstring& raw)
{
    // The last colon counts, so "a:b:script" is looked up as "script" and cannot pass as some
    // other name.
    const size_t colon = raw.rfind(L':');
    std::wstring name = colon == std::wstring::npos ? raw : raw.substr(colon + 1);
    std::transform(name.begin(), name.end(), name.begin(), Lower);
    return name;
}

// The characters that references to the C1 controls stand for, as HTML maps them: feeds written in
// windows-1252 refer to its quotes and dashes by those numbers. 0 where the control stays.
const wchar_t kC1Characters[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

unsigned long MapC1(unsigned long code)
{
    // Code 0x92 (146) takes entry 18, the right single quote 0x2019. Code 0x81 has a 0 entry and
    // comes back unchanged, as does any code outside 0x80 to 0x9F.
    return code >= 0x80 && code <= 0x9F && kC1Characters[code - 0x80] != 0 ? kC1Characters[code - 0x80] : code;
}

// The code point of a numeric reference's body ("#146", "#x92").
unsigned long NumericReference(const std::wstring& body)
{
    const bool hex = body.size() > 1 && (body[1] == L'x' || body[1] == L'X');
    const std::wstring digits = body.substr(hex ? 2 : 1);
    // More than eight digits give 0x110000, one past the last code point, which AppendCodePoint
    // turns into U+FFFD. Eight hex digits still fit the 32 bits of an unsigned long, so wcstoul
    // cannot overflow.
    return digits.size() > 8 ? 0x110000 : std::wcstoul(digits.c_str(), nullptr, hex ? 16 : 10);
}

void AppendCodePoint(std::wstring& out, unsigned long code)
{
    code = MapC1(code);
    // Zero, a surrogate half and a number past the Unicode range become the replacement character;
    // a lone surrogate would make the UTF-16 text invalid.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        out += static_cast<wchar_t>(0xFFFD);
    } else if (code > 0xFFFF && sizeof(wchar_t) == 2) {
        // A code point above 0xFFFF needs a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose
        // upper bits 0x3D give 0xD83D and whose lower ten bits 0x200 give 0xDE00.
        code -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (code >> 10));
        out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    } else {
        out += static_cast<wchar_t>(code);
    }
}

// Length of a character reference or entity reference at `pos` ("&amp;", "&#38;", "&#x26;"), 0 when the
// "&" starts none.
size_t ReferenceLength(const std::wstring& text, size_t pos)
{
    size_t i = pos + 1;
    if (i < text.size() && text[i] == L'#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == L'x' || text[i] == L'X');
        if (hex) {
            ++i;
        }
        const size_t digits = i;
        while (i < text.size() && (IsDigit(text[i]) || (hex && IsHexDigit(text[i])))) {
            ++i;
        }
        return i > digits && i < text.size() && text[i] == L';' ? i + 1 - pos : 0;
    }
    const size_t start = i;
    while (i < text.size() && (IsNameStart(text[i]) || (i > start && IsDigit(text[i])))) {
        ++i;
    }
    // At least one character and the ";" are required: "&amp;" gives 5, "&;" and "&amp " give 0,
    // and the callers then take the "&" as plain text. The name itself is not looked up, so an
    // unknown entity has a length too.
    return i > start && i < text.size() && text[i] == L';' ? i + 1 - pos : 0;
}

// Attribute values decoded for the URL check: the character references and the five XML entities.
std::wstring DecodeValue(const std::wstring& value)
{
    std::wstring out;
    for (size_t i = 0; i < value.size();) {
        const size_t length = value[i] == L'&' ? ReferenceLength(value, i) : 0;
        if (length == 0) {
            out += value[i++];
            continue;
        }
        const std::wstring body = value.substr(i + 1, length - 2);
        if (body[0] == L'#') {
            AppendCodePoint(out, NumericReference(body));
        } else if (body == L"amp") {
            out += L'&';
        } else if (body == L"lt") {
            out += L'<';
        } else if (body == L"gt") {
            out += L'>';
        } else if (body == L"quot") {
            out += L'"';
        } else if (body == L"apos") {
            out += L'\'';
        } else if (body == L"nbsp") {
            out += static_cast<wchar_t>(0xA0);
        } else {
            out += value.substr(i, length);
        }
        // Moving past the whole reference decodes it just once: "&amp;lt;" becomes "&lt;" and not
        // "<".
        i += length;
    }
    return out;
}

void AppendEscaped(std::wstring& out, const std::wstring& text, bool attribute)
{
    for (wchar_t c : text) {
        switch (c) {
        case L'&':
            out += L"&amp;";
            break;
        case L'<':
            out += L"&lt;";
            break;
        case L'>':
            out += L"&gt;";
            break;
        case L'"':
            // Open puts every value between double quotes, so a bare one would end the value
            // early. In text a quote has no such meaning and stays.
            if (attribute) {
                out += L"&quot;";
                break;
            }
            out += c;
            break;
        default:
            out += c;
            break;
        }
    }
}

// One tag as ReadTag parsed it. Since the values are decoded, whoever writes them out must escape
// them again, as Open does.
struct Tag {
    std::wstring name;
    bool end = false;
    bool selfClosing = false;
    std::vector<std::pair<std::wstring, std::wstring>> attributes; // lower-case name, decoded value
};

// Reads a tag from the "<" at `pos`; false when the "<" starts none (it is then text).
bool ReadTag(const std::wstring& text, size_t& pos, Tag& tag)
{
    size_t i = pos + 1;
    tag = Tag();
    if (i < text.size() && text[i] == L'/') {
        tag.end = true;
        ++i;
    }
    // The name must follow at once, so the "<" in "a < b" or "<3" is text. `pos` is left alone on
    // this path, and the caller has to step over the "<" itself.
    if (i >= text.size() || !IsNameStart(text[i])) {
        return false;
    }
    const size_t nameStart = i;
    while (i < text.size() && IsNameChar(text[i])) {
        ++i;
    }
    tag.name = ElementName(text.substr(nameStart, i - nameStart));
    for (;;) {
        while (i < text.size() && (IsSpace(text[i]) || text[i] == L'/')) {
            // A "/" between attributes is skipped like white space; only one directly before the
            // ">" makes the tag self-closing.
            if (text[i] == L'/' && i + 1 < text.size() && text[i + 1] == L'>') {
                tag.selfClosing = true;
            }
            ++i;
        }
        // Text that ends inside a tag still yields that tag, with `pos` at the end, so the
        // unfinished tail is not copied out as text.
        if (i >= text.size()) {
            pos = i;
            return true;
        }
        if (text[i] == L'>') {
            pos = i + 1;
            return true;
        }
        const size_t attrStart = i;
        while (i < text.size() && !IsSpace(text[i]) && text[i] != L'>' && text[i] != L'=' &&
               !(text[i] == L'/' && i + 1 < text.size() && text[i + 1] == L'>')) {
            ++i;
        }
        std::wstring name = text.substr(attrStart, i - attrStart);
        std::transform(name.begin(), name.end(), name.begin(), Lower);
        if (name.empty()) {
            ++i; // a stray "=": skip it
            continue;
        }
        while (i < text.size() && IsSpace(text[i])) {
            ++i;
        }
        std::wstring value;
        if (i < text.size() && text[i] == L'=') {
            ++i;
            while (i < text.size() && IsSpace(text[i])) {
                ++i;
            }
            if (i < text.size() && (text[i] == L'"' || text[i] == L'\'')) {
                // Up to the matching quote everything belongs to the value, a ">" included.
                // Without a closing quote the value takes the rest of the text.
                const wchar_t quote = text[i++];
                const size_t end = text.find(quote, i);
                value = text.substr(i, end == std::wstring::npos ? std::wstring::npos : end - i);
                i = end == std::wstring::npos ? text.size() : end + 1;
            } else {
                const size_t valueStart = i;
                // A "/" does not end an unquoted value: in "<a href=/x/>" the value is "/x/" and
                // the tag is not self-closing.
                while (i < text.size() && !IsSpace(text[i]) && text[i] != L'>') {
                    ++i;
                }
                value = text.substr(valueStart, i - valueStart);
            }
        }
        tag.attributes.emplace_back(name, DecodeValue(value));
    }
}

// Serves one Run over one text, as the output and the state gather in the members. It keeps
// references to both strings, so they must outlive it, as they do in SanitizeHtml.
class Sanitizer {
public:
    Sanitizer(const std::wstring& text, const std::wstring& base) : m_text(text), m_base(base) {}

    std::wstring Run()
    {
        size_t pos = 0;
        while (pos < m_text.size()) {
            const wchar_t c = m_text[pos];
            if (c == L'<') {
                pos = Markup(pos);
            } else if (c == L'&') {
                const size_t length = ReferenceLength(m_text, pos);
                if (m_dropDepth == 0) {
                    const unsigned long code =
                        length && m_text[pos + 1] == L'#' ? NumericReference(m_text.substr(pos + 1, length - 2)) : 0;
                    // Only a number that maps to another character is replaced. Other references
                    // are copied as they stand, and an "&" that starts none is escaped: "&#146;"
                    // becomes 0x2019, "&nbsp;" stays, "AT&T" becomes "AT&amp;T".
                    if (MapC1(code) != code) {
                        m_out += static_cast<wchar_t>(MapC1(code));
                    } else {
                        m_out += length ? m_text.substr(pos, length) : std::wstring(L"&amp;");
                    }
                }
                pos += length ? length : 1;
            } else {
                if (m_dropDepth == 0) {
                    if (c == L'>') {
                        m_out += L"&gt;";
                    } else {
                        // A C1 control in the text came from a numeric reference the XML parser read.
                        m_out += static_cast<wchar_t>(MapC1(c));
                    }
                }
                ++pos;
            }
        }
        // What is still open is closed innermost first, so that the output stays balanced when the
        // feed omits end tags.
        while (!m_open.empty()) {
            m_out += L"</" + m_open.back() + L">";
            m_open.pop_back();
        }
        return m_out;
    }

private:
    // Handles the markup at the "<" at `pos`; the position after it.
    size_t Markup(size_t pos)
    {
        // Comments and CDATA sections are tested before the general "<!" case, because they may
        // contain a ">" that would end them too early there. A comment that is not closed swallows
        // the rest of the text.
        if (m_text.compare(pos, 4, L"<!--") == 0) {
            const size_t end = m_text.find(L"-->", pos + 4);
            return end == std::wstring::npos ? m_text.size() : end + 3;
        }
        if (m_text.compare(pos, 9, L"<![CDATA[") == 0) {
            const size_t end = m_text.find(L"]]>", pos + 9);
            if (m_dropDepth == 0) {
                // The content is character data, so it is escaped as a whole and any tags in it
                // show as text. Without a "]]>" the rest of the text is taken this way.
                AppendEscaped(m_out,
                              m_text.substr(pos + 9, end == std::wstring::npos ? std::wstring::npos : end - pos - 9),
                              false);
            }
            return end == std::wstring::npos ? m_text.size() : end + 3;
        }
        if (pos + 1 < m_text.size() && (m_text[pos + 1] == L'!' || m_text[pos + 1] == L'?')) {
            const size_t end = m_text.find(L'>', pos);
            return end == std::wstring::npos ? m_text.size() : end + 1;
        }
        Tag tag;
        size_t next = pos;
        if (!ReadTag(m_text, next, tag)) {
            if (m_dropDepth == 0) {
                m_out += L"&lt;";
            }
            // Only the "<" is used up; what follows is scanned as ordinary text, so "a < b"
            // becomes "a &lt; b".
            return pos + 1;
        }
        if (InList(kDroppedWithContent, tag.name)) {
            if (tag.end) {
                if (m_dropDepth > 0 && tag.name == m_dropName) {
                    --m_dropDepth;
                }
            } else if (!tag.selfClosing) {
                // A self-closed tag has no content and does not get here. The first opening tag
                // sets the name that must close the drop.
                if (m_dropDepth == 0) {
                    m_dropName = tag.name;
                }
                // Only tags of that name are counted, so nested ones pair up: in
                // "<object><object></object>x</object>y" the depth goes 1, 2, 1, 0, which drops
                // "x" and keeps "y".
                if (tag.name == m_dropName) {
                    ++m_dropDepth;
                }
            }
            return next;
        }
        // An unlisted tag goes but the text around it stays, so "<blink>hi</blink>" gives "hi".
        // Within a drop, listed tags go as well.
        if (m_dropDepth > 0 || !InList(kSafeElements, tag.name)) {
            return next;
        }
        if (tag.end) {
            Close(tag.name);
        } else {
            Open(tag);
        }
        return next;
    }

    void Open(const Tag& tag)
    {
        m_out += L"<" + tag.name;
        for (const auto& attribute : tag.attributes) {
            if (!InList(kSafeAttributes, attribute.first)) {
                continue;
            }
            std::wstring value = attribute.second;
            if (InList(kUrlAttributes, attribute.first)) {
                // Resolving comes before the check, because a relative link shows its scheme only
                // then and control characters that split a scheme name are gone. A refused URL
                // costs the element this attribute only.
                value = ResolveUrl(m_base, value);
                if (!IsSafeUrl(value)) {
                    continue;
                }
            }
            m_out += L" " + attribute.first + L"=\"";
            AppendEscaped(m_out, value, true);
            m_out += L"\"";
        }
        if (InList(kVoidElements, tag.name)) {
            m_out += L"/>";
            return;
        }
        if (tag.selfClosing) {
            // HTML parsers ignore the slash on a non-void element and would leave it open, so
            // "<b/>" is written as "<b></b>".
            m_out += L"></" + tag.name + L">";
            return;
        }
        m_out += L">";
        m_open.push_back(tag.name);
    }

    void Close(const std::wstring& name)
    {
        auto found = std::find(m_open.rbegin(), m_open.rend(), name);
        // An end tag with nothing to close is dropped; written out, it would unbalance the output.
        if (found == m_open.rend()) {
            return;
        }
        // Everything opened inside the element is closed with it. With div, b, i open, closing b
        // finds 3 - 1 = 2, keeps 2 - 1 = 1 entry and writes "</i></b>". A later "</i>" then finds
        // nothing.
        const size_t keep = static_cast<size_t>(m_open.rend() - found) - 1;
        while (m_open.size() > keep) {
            m_out += L"</" + m_open.back() + L">";
            m_open.pop_back();
        }
    }

    const std::wstring& m_text;
    const std::wstring& m_base;
    std::wstring m_out;
    // Names of the elements written but not yet closed, the outermost first.
    std::vector<std::wstring> m_open;
    std::wstring m_dropName;
    // Nesting depth of m_dropName elements at the current position; while it is above 0 the scan
    // copies nothing, and at 0 m_dropName has no meaning.
    int m_dropDepth = 0;
};

} // namespace

std::wstring SanitizeHtml(const std::wstring& markup, const std::wstring& base)
{
    return Sanitizer(markup, base).Run();
}

std::wstring TextToHtml(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    // The result is meant as element content: double quotes stay as they are, so it does not fit
    // inside a quoted attribute value.
    AppendEscaped(out, text, false);
    return out;
}

std::wstring HtmlToText(const std::wstring& html)
{
    // What a reader sees of it: no code, styles or comments.
    const std::wstring markup = SanitizeHtml(html, std::wstring());
    std::wstring text;
    size_t pos = 0;
    Tag tag;
    while (pos < markup.size()) {
        size_t next = pos;
        if (markup[pos] == L'<' && ReadTag(markup, next, tag)) {
            // The space keeps words apart that only a tag separated, as in "one<br/>two"; surplus
            // ones are collapsed below.
            text += L' ';
            pos = next;
            continue;
        }
        const size_t end = markup.find(L'<', pos + 1);
        text += markup.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos);
        pos = end == std::wstring::npos ? markup.size() : end;
    }
    // Decoding waits until the tags are gone. Done earlier, "&lt;b&gt;" would turn into a tag and
    // vanish from the text.
    text = DecodeValue(text);
    std::wstring collapsed;
    for (wchar_t c : text) {
        // No-break spaces count as white space too. None is added at the start, and a run leaves
        // one space, so at most one is left to remove at the end.
        if (IsSpace(c) || c == 0xA0) {
            if (!collapsed.empty() && collapsed.back() != L' ') {
                collapsed += L' ';
            }
        } else {
            collapsed += c;
        }
    }
    if (!collapsed.empty() && collapsed.back() == L' ') {
        collapsed.pop_back();
    }
    return collapsed;
}

} // namespace markup
