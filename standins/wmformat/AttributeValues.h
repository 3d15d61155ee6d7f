#pragma once
// Attribute values between the library's form (what callers pass and receive; a picture as the WM_PICTURE
// record followed by what it points to) and the form the header stores.
#include <windows.h>

#include "AsfHeader.h"

namespace wmformat_standin {

// Copies the value into `value` (*length bytes of room), or only tells its length when `value` is null.
// Too little room: ERROR_INSUFFICIENT_BUFFER with *length set to what is needed.
[[nodiscard]] HRESULT CopyValueOut(const asf::Attribute& attribute, BYTE* value, DWORD* length);
// Sets attribute.value from the caller's value of attribute.type; a length that does not suit the type,
// or a picture record that points nowhere, is E_INVALIDARG.
[[nodiscard]] HRESULT StoredValue(asf::Attribute& attribute, const BYTE* value, DWORD length);

bool IsPicture(const asf::Attribute& attribute);

} // namespace wmformat_standin
