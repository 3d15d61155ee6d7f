#include "TextEscape.h"

namespace {
struct Replacement {
    wchar_t from;
    const wchar_t* to;
};

// The ampersand goes first, so the entities added later are not escaped again.
template <size_t N>
std::wstring ReplaceAll(const std::wstring& text, const Replacement (&table)[N])
{
    std::wstring out = text;
    for (const auto& r : table) {
        std::wstring next;
        next.reserve(out.size());
        for (wchar_t c : out) {
            if (c == r.from) {
                next += r.to;
            } else {
                next += c;
            }
        }
        out.swap(next);
    }
    return out;
}
} // namespace

std::wstring EscapeFlashText(const std::wstring& text)
{
    static const Replacement kTable[] = {
        {L'&', L"&amp;"}, {L'\\', L"&bs;"},    {L'/', L"&sl;"},    {L':', L"&cln;"}, {L'*', L"&ast;"},
        {L'?', L"&quest;"}, {L'"', L"&quot;"}, {L'<', L"&lt;"}, {L'>', L"&gt;"},   {L'|', L"&bar;"},
    };
    return ReplaceAll(text, kTable);
}

std::wstring EscapeXmlText(const std::wstring& text)
{
    static const Replacement kTable[] = {
        {L'&', L"&amp;"}, {L'"', L"&quot;"}, {L'\'', L"&apos;"}, {L'<', L"&lt;"}, {L'>', L"&gt;"},
    };
    return ReplaceAll(text, kTable);
}
