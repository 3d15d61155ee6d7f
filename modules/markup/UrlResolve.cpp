/*
 * References are resolved against a base URL in the manner of RFC 3986, and the result's scheme
 * can then be checked. ResolveUrl cleans both strings, cuts them up with Split, picks each part
 * from the reference or the base and joins them with Compose; Merge and RemoveDotSegments prepare
 * the path in between. Every scheme test goes through SchemeLength, so they agree on what a scheme
 * is. IsSafeUrl does not clean its input, so it should be given what ResolveUrl returned.
 */
#include "modules/markup/UrlResolve.h"

namespace markup {
namespace {

// The flags tell an empty part from an absent one: "a?" has an empty query, and Compose writes its
// "?" back, while "a" has none.
struct UrlParts {
    std::wstring scheme; // without ':'
    bool hasAuthority = false;
    std::wstring authority;
    std::wstring path;
    bool hasQuery = false;
    std::wstring query;
    bool hasFragment = false;
    std::wstring fragment;
};

bool IsAlpha(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

bool IsSchemeChar(wchar_t c)
{
    return IsAlpha(c) || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
}

// Length of the scheme before ':', or 0 when the text does not start with one.
size_t SchemeLength(const std::wstring& url)
{
    if (url.empty() || !IsAlpha(url[0])) {
        return 0;
    }
    size_t i = 1;
    while (i < url.size() && IsSchemeChar(url[i])) {
        ++i;
    }
    // The scan must stop at a colon: "mailto:x" gives 6, but "a/b:c" gives 0 because the "/" ends
    // it first.
    return i < url.size() && url[i] == L':' ? i : 0;
}

UrlParts Split(const std::wstring& url)
{
    UrlParts parts;
    size_t pos = 0;
    const size_t schemeLength = SchemeLength(url);
    if (schemeLength > 0) {
        parts.scheme = url.substr(0, schemeLength);
        pos = schemeLength + 1;
    }
    if (url.compare(pos, 2, L"//") == 0) {
        parts.hasAuthority = true;
        const size_t end = url.find_first_of(L"/?#", pos + 2);
        parts.authority = url.substr(pos + 2, end == std::wstring::npos ? std::wstring::npos : end - pos - 2);
        pos = end == std::wstring::npos ? url.size() : end;
    }
    const size_t pathEnd = url.find_first_of(L"?#", pos);
    parts.path = url.substr(pos, pathEnd == std::wstring::npos ? std::wstring::npos : pathEnd - pos);
    pos = pathEnd == std::wstring::npos ? url.size() : pathEnd;
    // The path ended at the first "?" or "#", so a "?" that comes after the "#" belongs to the
    // fragment.
    if (pos < url.size() && url[pos] == L'?') {
        const size_t end = url.find(L'#', pos);
        parts.hasQuery = true;
        parts.query = url.substr(pos + 1, end == std::wstring::npos ? std::wstring::npos : end - pos - 1);
        pos = end == std::wstring::npos ? url.size() : end;
    }
    if (pos < url.size() && url[pos] == L'#') {
        parts.hasFragment = true;
        parts.fragment = url.substr(pos + 1);
    }
    return parts;
}

std::wstring RemoveDotSegments(std::wstring input)
{
    std::wstring output;
    // Segments move from the input to the output, and a ".." takes the last one back. For
    // "/a/b/../c" the output grows to "/a/b", shrinks to "/a" and ends as "/a/c".
    while (!input.empty()) {
        if (input.compare(0, 3, L"../") == 0) {
            input.erase(0, 3);
        } else if (input.compare(0, 2, L"./") == 0) {
            input.erase(0, 2);
        } else if (input.compare(0, 3, L"/./") == 0) {
            input.erase(0, 2);
        } else if (input == L"/.") {
            input = L"/";
        } else if (input.compare(0, 4, L"/../") == 0 || input == L"/..") {
            // A final "/.." leaves a "/", so "/a/.." is "/". At the root the output is already
            // empty and nothing is taken back: "/../x" is "/x".
            input = input.size() == 3 ? std::wstring(L"/") : input.substr(3);
            const size_t slash = output.rfind(L'/');
            output.erase(slash == std::wstring::npos ? 0 : slash);
        } else if (input == L"." || input == L"..") {
            input.clear();
        } else {
            size_t next = input.find(L'/', input[0] == L'/' ? 1 : 0);
            if (next == std::wstring::npos) {
                next = input.size();
            }
            output += input.substr(0, next);
            input.erase(0, next);
        }
    }
    return output;
}

std::wstring Merge(const UrlParts& base, const std::wstring& path)
{
    // Without this slash the reference would run into the host name.
    if (base.hasAuthority && base.path.empty()) {
        return L"/" + path;
    }
    const size_t slash = base.path.rfind(L'/');
    // The reference replaces what follows the base's last slash: "/a/b" and "c" give "/a/c".
    return slash == std::wstring::npos ? path : base.path.substr(0, slash + 1) + path;
}

std::wstring Compose(const UrlParts& parts)
{
    std::wstring url;
    if (!parts.scheme.empty()) {
        url += parts.scheme + L":";
    }
    if (parts.hasAuthority) {
        url += L"//" + parts.authority;
    }
    url += parts.path;
    if (parts.hasQuery) {
        url += L"?" + parts.query;
    }
    if (parts.hasFragment) {
        url += L"#" + parts.fragment;
    }
    return url;
}

std::wstring Clean(const std::wstring& text)
{
    size_t begin = 0;
    size_t end = text.size();
    // Spaces and control characters are trimmed at both ends; a space inside the URL stays.
    while (begin < end && text[begin] <= L' ') {
        ++begin;
    }
    while (end > begin && text[end - 1] <= L' ') {
        --end;
    }
    std::wstring clean;
    clean.reserve(end - begin);
    for (size_t i = begin; i < end; ++i) {
        // Tabs and line breaks inside a URL are skipped by browsers: "java\tscript:" is a scheme.
        if (text[i] >= L' ' && text[i] != 0x7F) {
            clean += text[i];
        }
    }
    return clean;
}

} // namespace

std::wstring UrlScheme(const std::wstring& url)
{
    std::wstring scheme = url.substr(0, SchemeLength(url));
    for (auto& c : scheme) {
        if (c >= L'A' && c <= L'Z') {
            c = static_cast<wchar_t>(c - L'A' + L'a');
        }
    }
    return scheme;
}

bool IsSafeUrl(const std::wstring& url)
{
    const std::wstring scheme = UrlScheme(url);
    return scheme == L"http" || scheme == L"https" || scheme == L"mailto";
}

std::wstring ResolveUrl(const std::wstring& base, const std::wstring& reference)
{
    const std::wstring ref = Clean(reference);
    const std::wstring cleanBase = Clean(base);
    // A reference with its own scheme ignores the base. One without a scheme, when the base has
    // none either, comes back cleaned but relative, and IsSafeUrl refuses it.
    if (SchemeLength(ref) > 0 || SchemeLength(cleanBase) == 0) {
        if (SchemeLength(ref) == 0) {
            return ref;
        }
        UrlParts parts = Split(ref);
        parts.path = RemoveDotSegments(parts.path);
        return Compose(parts);
    }
    const UrlParts b = Split(cleanBase);
    const UrlParts r = Split(ref);
    UrlParts t;
    t.scheme = b.scheme;
    // A reference such as "//h/p" takes only the scheme from the base.
    if (r.hasAuthority) {
        t.hasAuthority = true;
        t.authority = r.authority;
        t.path = RemoveDotSegments(r.path);
        t.hasQuery = r.hasQuery;
        t.query = r.query;
    } else {
        t.hasAuthority = b.hasAuthority;
        t.authority = b.authority;
        // An empty path keeps the base's path, and its query unless the reference has one: against
        // "/a?x", "#f" gives "/a?x#f" and "?y" gives "/a?y".
        if (r.path.empty()) {
            t.path = b.path;
            t.hasQuery = r.hasQuery || b.hasQuery;
            t.query = r.hasQuery ? r.query : b.query;
        } else {
            t.path = RemoveDotSegments(r.path[0] == L'/' ? r.path : Merge(b, r.path));
            t.hasQuery = r.hasQuery;
            t.query = r.query;
        }
    }
    // The base's own fragment is not carried over.
    t.hasFragment = r.hasFragment;
    t.fragment = r.fragment;
    return Compose(t);
}

} // namespace markup
