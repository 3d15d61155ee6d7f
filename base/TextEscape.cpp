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
    return Escape(text, kXmlEntities);
}
