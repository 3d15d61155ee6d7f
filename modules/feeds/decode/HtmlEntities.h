#pragma once
// HTML's named character references, for feeds that use them in XML where only five are defined.
#include <cstddef>

namespace feeddecode {

struct HtmlEntity {
    const char* name; // without "&" and ";"
    char32_t first;   // the code point it stands for
    char32_t second;  // a second one for the few names that stand for two; 0 otherwise
};

// The entity of that name (exact case), or null. `name` need not be terminated.
const HtmlEntity* FindHtmlEntity(const char* name, size_t length);
size_t HtmlEntityCount();

} // namespace feeddecode
