#pragma once
// The one repair of a feed that the strict parser refused, as liberal readers do it: HTML's named entities
// become numeric references and an "&" that starts no reference is escaped. The five of XML and the ones the
// document declares stay; CDATA sections, comments, processing instructions and the document type declaration
// are left as they are. Portable: no platform headers, reads nothing outside the text.
#include <cstddef>
#include <string>

namespace feeddecode {

// The repaired text and the number of places changed (0: the text is unchanged).
size_t RepairFeedMarkup(const std::u16string& text, std::u16string& repaired);

} // namespace feeddecode
