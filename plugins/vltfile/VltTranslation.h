#pragma once
// The property, value, error, state and event translation between the framework and the protected-audio
// handlers, over the fixed tables of tables/VltTables.h. Destination VARIANTs are written over: callers
// pass empty ones. Process-wide; any thread.
#include <windows.h>
#include <oaidl.h>

namespace vltfile {

[[nodiscard]] HRESULT PropertyToHandler(LONG id, const VARIANT* src, LONG* pHandlerId, VARIANT* dst);
[[nodiscard]] HRESULT PropertyToFramework(LONG handlerId, const VARIANT* src, LONG* pId, VARIANT* dst);
[[nodiscard]] HRESULT HandlerIdOf(LONG id, LONG* pHandlerId);
HRESULT TranslateError(HRESULT hr);
HRESULT TranslateStatus(ULONG status);
HRESULT TranslateResult(HRESULT hr, ULONG status);
[[nodiscard]] HRESULT PictureIdToHandler(LONG id, LONG* pHandlerId);
[[nodiscard]] HRESULT PictureIdToFramework(LONG handlerId, LONG* pId);
[[nodiscard]] HRESULT PictureValueToHandler(LONG id, const VARIANT* src, LONG* pHandlerId, VARIANT* dst);
[[nodiscard]] HRESULT PictureValueToFramework(LONG handlerId, const VARIANT* src, LONG* pId, VARIANT* dst);
BOOL HandlerStateToFramework(SHORT state, LONG* pState);
BOOL HandlerEventToFramework(LONG event, LONG* pEvent);

} // namespace vltfile
