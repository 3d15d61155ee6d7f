#pragma once
// The markup a feed may show in the movie: HTML as feeds write it (tag soup, undeclared entities) cut down
// to a safe list of elements and attributes, links resolved against the feed's base and only http, https
// and mailto kept. Elements outside the list are dropped; those whose content is code or a frame (script,
// style, iframe, object, ...) are dropped with their content. The output is balanced. References to the C1
// controls (&#146;) and those controls in the text become the characters HTML maps them to.
#include <string>

namespace markup {

// `base` resolves relative `href`, `src` and `cite` values (empty: they stay relative, and are dropped
// unless they are safe as they stand).
std::wstring SanitizeHtml(const std::wstring& markup, const std::wstring& base);
// Plain text as markup that shows the same text: "&", "<" and ">" escaped.
std::wstring TextToHtml(const std::wstring& text);
// The text that markup shows, for places that take plain text (titles): what the sanitiser drops (code,
// styles, comments) left out, tags dropped, character references and the XML entities decoded, white space
// collapsed.
std::wstring HtmlToText(const std::wstring& markup);

} // namespace markup
