#pragma once
// The part of turning a feed into its cache document that the style sheet leaves to the program: the sheet
// marks titles and descriptions with their content type and links with the xml:base values in scope; this
// turns every description into sanitised markup and every title into text, resolves the links against the
// bases and the feed's address, types the enclosures from the file-type list and dates the feed.
#include <windows.h>
#include <msxml2.h>

#include <string>

// `feedUrl` is the address the feed was fetched from. S_OK, or the failure of a DOM call.
[[nodiscard]] HRESULT FinishCacheDocument(IXMLDOMDocument2* doc, const std::wstring& feedUrl);
