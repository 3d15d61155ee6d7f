#pragma once
// The two escapes for text put into XML: one for names that become file names, one for element text; and
// the removal of what XML cannot carry at all.
#include <string>

// "&" "\" "/" ":" "*" "?" the double quote "<" ">" "|" as "&amp;" "&bs;" "&sl;" "&cln;" "&ast;" "&quest;"
// "&quot;" "&lt;" "&gt;" "&bar;". An ampersand that already starts an entity is escaped again.
std::wstring EscapeFlashText(const std::wstring& text);
// "&" the double quote "'" "<" ">" as "&amp;" "&quot;" "&apos;" "&lt;" "&gt;"; code points that XML cannot
// carry are dropped (DropXmlForbidden).
std::wstring EscapeXmlText(const std::wstring& text);
// The text without the code points that XML 1.0 does not allow: control characters other than tab, line
// feed and carriage return, U+FFFE, U+FFFF and a surrogate without its partner. Every writer of an XML file
// passes outside text through it: one such code point makes the whole file not well-formed.
std::wstring DropXmlForbidden(const std::wstring& text);
