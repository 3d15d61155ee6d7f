#pragma once
// The two escapes for text put into XML: one for names that become file names, one for element text.
#include <string>

// "&" "\" "/" ":" "*" "?" the double quote "<" ">" "|" as "&amp;" "&bs;" "&sl;" "&cln;" "&ast;" "&quest;"
// "&quot;" "&lt;" "&gt;" "&bar;". An ampersand that already starts an entity is escaped again.
std::wstring EscapeFlashText(const std::wstring& text);
// "&" the double quote "'" "<" ">" as "&amp;" "&quot;" "&apos;" "&lt;" "&gt;".
std::wstring EscapeXmlText(const std::wstring& text);
