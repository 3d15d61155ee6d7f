#pragma once
// The enumerators of the filter kit: a filter's pins (as they are when the enumerator is made) and a pin's
// preferred media types (asked of the pin at each step).
#include <windows.h>

#include <dshow.h>

namespace fw {

class BaseFilter;
class BasePin;

[[nodiscard]] HRESULT CreatePinEnumerator(BaseFilter* filter, IEnumPins** out);
[[nodiscard]] HRESULT CreateMediaTypeEnumerator(BasePin* pin, IEnumMediaTypes** out);

} // namespace fw
