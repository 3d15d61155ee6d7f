#pragma once
// AM_MEDIA_TYPE ownership: the format block and the unknown belong to the structure, both freed with it.
#include <windows.h>

#include <strmif.h>

namespace fw {

// Frees the format block and releases pUnk; the structure itself stays (zeroed format fields).
void FreeMediaType(AM_MEDIA_TYPE& type);
// Deep copy into `target` (whose own fields are not freed first). E_OUTOFMEMORY leaves `target` zeroed.
[[nodiscard]] HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE& source);
// A task-allocator copy, as IEnumMediaTypes hands out; null when memory runs out.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE& source);
// Frees what CreateMediaType (or another filter's enumerator) gave.
void DeleteMediaType(AM_MEDIA_TYPE* type);

} // namespace fw
