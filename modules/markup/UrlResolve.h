#pragma once
// Reference resolution of URLs as in RFC 3986 (section 5), for links found in feeds.
#include <string>

namespace markup {

// `reference` resolved against `base` (an absolute URL, or empty: the reference as it stands). Leading and
// trailing spaces and control characters inside the reference are dropped first, as browsers do.
std::wstring ResolveUrl(const std::wstring& base, const std::wstring& reference);
// True for the schemes the movie may open: http, https and mailto (any case).
bool IsSafeUrl(const std::wstring& url);
// The lower-case scheme of an absolute URL, or empty when it has none.
std::wstring UrlScheme(const std::wstring& url);

} // namespace markup
