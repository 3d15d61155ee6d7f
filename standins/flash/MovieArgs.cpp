#include "MovieArgs.h"

#include "base/TextEscape.h"
#include "base/XmlDoc.h"

namespace flash {
namespace {

constexpr wchar_t kChannelsMark[] = L"{channels}";
constexpr wchar_t kClocksMark[] = L"{clocks}";

// Each element that `xpath` selects in one of the user's files, in document order; nothing when the file is
// missing or does not parse.
template <typename Each> void ForEachElement(const std::wstring& path, const std::wstring& xpath, Each each)
{
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMNodeList> list;
    if (FAILED(doc.Create(kXmlFromOutside)) || FAILED(doc.LoadFile(path)) ||
        SelectXmlNodes(doc.Get(), xpath, list) != S_OK) {
        return;
    }
    long count = 0;
    list->get_length(&count);
    for (long i = 0; i < count; ++i) {
        fw::ComPtr<IXMLDOMNode> node;
        if (SUCCEEDED(list->get_item(i, node.Put())) && node) {
            each(node.Get());
        }
    }
}

// The news sites page's list: every outline with a feed address, in the list's order.
std::wstring ChannelArgs(const std::wstring& folder)
{
    std::wstring args;
    ForEachElement(folder + L"\\RSS\\Cache\\channels.opml", L"/opml/body//outline[@xmlUrl]", [&](IXMLDOMNode* node) {
        fw::ComPtr<IXMLDOMElement> outline;
        std::wstring link;
        if (SUCCEEDED(node->QueryInterface(kIidXmlDomElement, reinterpret_cast<void**>(outline.Put()))) &&
            GetXmlAttribute(outline.Get(), L"xmlUrl", link) && !link.empty()) {
            args += L"<channel><link>" + EscapeXmlText(link) + L"</link></channel>";
        }
    });
    return args;
}

// The clock page's world clocks (the default clock has no zone: the program always sends the local time).
std::wstring ClockArgs(const std::wstring& folder)
{
    std::wstring args;
    ForEachElement(folder + L"\\Clock\\data.xml", L"/conf_data/main/clock[locale]", [&](IXMLDOMNode* clock) {
        std::wstring zone, daylight;
        SelectXmlText(clock, L"locale", zone);
        SelectXmlText(clock, L"daylightsaving", daylight);
        args += L"<time><locale>" + EscapeXmlText(zone) + L"</locale><daylightsaving>" +
                (daylight == L"true" ? L"true" : L"false") + L"</daylightsaving></time>";
    });
    return args;
}

void Replace(std::wstring& text, const std::wstring& mark, const std::wstring& value)
{
    for (size_t pos = text.find(mark); pos != std::wstring::npos; pos = text.find(mark, pos + value.size())) {
        text.replace(pos, mark.size(), value);
    }
}

} // namespace

std::wstring ExpandMovieArgs(const std::wstring& args, const std::wstring& folder)
{
    std::wstring out = args;
    if (out.find(kChannelsMark) != std::wstring::npos) {
        Replace(out, kChannelsMark, folder.empty() ? std::wstring() : ChannelArgs(folder));
    }
    if (out.find(kClocksMark) != std::wstring::npos) {
        Replace(out, kClocksMark, folder.empty() ? std::wstring() : ClockArgs(folder));
    }
    return out;
}

} // namespace flash
