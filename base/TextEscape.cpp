/*
 * Replaces characters by entity text from a table and filters out what XML forbids. Both escapes
 * share one template that differs only in the table, and the XML one runs the filter before it.
 */
#include "TextEscape.h"

namespace {

struct Entity {
    wchar_t c;
    const wchar_t* text;
};

constexpr Entity kFlashEntities[] = {
    {L'&', L"&amp;"},   {L'\\', L"&bs;"},  {L'/', L"&sl;"}, {L':', L"&cln;"}, {L'*', L"&ast;"},
    {L'?', L"&quest;"}, {L'"', L"&quot;"}, {L'<', L"&lt;"}, {L'>', L"&gt;"},  {L'|', L"&bar;"},
};
constexpr Entity kXmlEntities[] = {
    {L'&', L"&amp;"}, {L'"', L"&quot;"}, {L'\'', L"&apos;"}, {L'<', L"&lt;"}, {L'>', L"&gt;"},
};

// One pass gives what the replacements one after the other give, ampersand first: no entity holds a
// character that a later replacement would touch.
template <size_t N> std::wstring Escape(const std::wstring& text, const Entity (&entities)[N])
{
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        const wchar_t* replacement = nullptr;
        for (const Entity& e : entities) {
            if (e.c == c) {
                replacement = e.text;
                break;
            }
        }
        if (replacement) {
            out += replacement;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

} // namespace

std::wstring EscapeFlashText(const std::wstring& text)
{
    return Escape(text, kFlashEntities);
}

std::wstring EscapeXmlText(const std::wstring& text)
{
    // Filtering first is enough, because the entities themselves add only allowed characters.
    return Escape(DropXmlForbidden(text), kXmlEntities);
}

std::wstring DropXmlForbidden(const std::wstring& text)
{
    auto isHigh = [](wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; };
    auto isSurrogate = [](wchar_t c) { return c >= 0xD800 && c <= 0xDFFF; };
    std::wstring out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const wchar_t c = text[i];
        // A high surrogate followed by a low one is a valid pair: 0xD83D 0xDE00 is kept whole, and
        // ++i steps over the second half so that it is not judged alone.
        if (isHigh(c) && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            out.push_back(c);
            out.push_back(text[++i]);
            continue;
        }
        const bool control = c < 0x20 && c != L'\t' && c != L'\n' && c != L'\r';
        // A surrogate that reaches this test has no partner, as in 0xD83D followed by a letter,
        // and is dropped while the letter is kept.
        if (!control && !isSurrogate(c) && c != 0xFFFE && c != 0xFFFF) {
            out.push_back(c);
        }
    }
    return out;
}
