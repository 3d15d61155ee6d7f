#pragma once
// Base64 as feeds carry it (RFC 4648 alphabet, white space and line breaks allowed anywhere).
#include <string>

namespace markup {

// The bytes of the text; false, and no bytes, when it holds anything else than the alphabet, white space
// and final padding.
bool DecodeBase64(const std::wstring& text, std::string& bytes);

} // namespace markup
