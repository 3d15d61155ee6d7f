#pragma once
// Reading the framework's descriptors: a property counts only when the descriptor answers it with a value
// of the expected kind.
#include "plugins/contract/KavCs.h"

namespace wmafile {

// An integer property (any integer VARIANT type, as descriptors differ in the width they store).
bool ReadLong(IKavCsMedia* media, LONG id, LONG* value);
// A string property that holds a non-null BSTR; *value is null otherwise. The caller frees it.
bool ReadString(IKavCsMedia* media, LONG id, BSTR* value);

} // namespace wmafile
