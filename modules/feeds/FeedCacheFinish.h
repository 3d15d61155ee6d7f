#pragma once
// The part of turning a feed into its cache document that the style sheet leaves to the program: the sheet
// marks titles and descriptions with their content type and links with the xml:base values in scope; this
// turns every description into sanitised markup and every title into text, resolves the links against the
// bases and the feed's address, types the enclosures from the file-type list and dates the feed.
#include <windows.h>
#include <msxml2.h>

#include <string>

// `feedUrl` is the address the feed was fetched from. `keep` is the item limit of the merge to come: the items
// it would not keep are removed unfinished (a negative `keep` keeps them all); `dropped` counts them. S_OK, or
// the failure of a DOM call.
[[nodiscard]] HRESULT FinishCacheDocument(IXMLDOMDocument2* doc, const std::wstring& feedUrl, int keep,
                                          size_t* dropped = nullptr);
