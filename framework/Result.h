#pragma once
// HRESULT flow helpers: failures are traced with file and line (framework/Trace.h).
#include <windows.h>

namespace fw {
void LogFailure(const char* file, int line, HRESULT hr);
inline HRESULT HresultFromLastError()
{
    DWORD e = ::GetLastError();
    return e == 0 ? E_FAIL : HRESULT_FROM_WIN32(e);
}
} // namespace fw

#define RETURN_IF_FAILED(expr)                                                                                         \
    do {                                                                                                               \
        HRESULT hr_ = (expr);                                                                                          \
        if (FAILED(hr_)) {                                                                                             \
            ::fw::LogFailure(__FILE__, __LINE__, hr_);                                                                 \
            return hr_;                                                                                                \
        }                                                                                                              \
    } while (0)
#define RETURN_IF_WIN32_FALSE(expr)                                                                                    \
    do {                                                                                                               \
        if (!(expr)) {                                                                                                 \
            HRESULT hr_ = ::fw::HresultFromLastError();                                                                \
            ::fw::LogFailure(__FILE__, __LINE__, hr_);                                                                 \
            return hr_;                                                                                                \
        }                                                                                                              \
    } while (0)
#define RETURN_HR_IF(hr, cond)                                                                                         \
    do {                                                                                                               \
        if (cond) {                                                                                                    \
            ::fw::LogFailure(__FILE__, __LINE__, (hr));                                                                \
            return (hr);                                                                                               \
        }                                                                                                              \
    } while (0)
