#pragma once
#include <string>

// Escapes for text that names files (track keys): & \ / : * ? " < > | become entities.
std::wstring EscapeFlashText(const std::wstring& text);
// Escapes for text placed in the XML documents for the movie.
std::wstring EscapeXmlText(const std::wstring& text);
