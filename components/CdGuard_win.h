#pragma once
// What every COM method of the CD writer components shares: the pointer checks made before any lock, the
// mapping that turns whatever was thrown into the returned HRESULT (for fw::ComGuard), and the module start list.
#include "CdResults.h"
#include "framework/ComServer.h"

#include <windows.h>

#include <oleauto.h>

#include <cstddef>
#include <string>

namespace cdres {

// An output of `bytes` bytes that the caller's memory lets us write.
bool IsWritable(const void* p, std::size_t bytes = 4);
bool IsReadable(const void* p, std::size_t bytes);
// An output that a method calls optional: null passes, otherwise it must be writable.
inline bool OptionalOut(const void* p, std::size_t bytes = 4)
{
    return !p || IsWritable(p, bytes);
}
// A readable, zero-terminated string of fewer than 65536 characters; null fails.
bool IsValidAnsi(const char* s);
bool IsValidWide(const wchar_t* s);
// A count of 1 to 0x7FFFFFFF / elementSize, and the whole array readable (or writable).
bool IsValidArray(const void* p, std::size_t count, std::size_t elementSize, bool writable);

// 8-bit text of the thread's ANSI code page (the writer interfaces' strings) and wide text. A wide text with
// a character that the code page has no form for throws E_INVALIDARG.
std::wstring WideOfAnsi(const std::string& text, UINT codePage = CP_THREAD_ACP);
std::string AnsiOfWide(const std::wstring& text);
// A BSTR of 8-bit text; throws the allocation failure.
BSTR BstrOfAnsi(const std::string& text, UINT codePage = CP_THREAD_ACP);

// What a COM method of the writer components returns for what its body threw, for fw::ComGuard: the
// exception's HRESULT (HresultOfException), E_FAIL for anything not derived from std::exception.
inline HRESULT ThrownResult(const std::exception* e) noexcept
{
    return e ? HresultOfException(*e) : E_FAIL;
}

// The module start list: the first start installs the new-handler that makes allocation failures throw, the
// last stop puts the one it replaced back. Each object's construction starts, its final release stops.
HRESULT ModuleStart() noexcept;
void ModuleStop() noexcept;

} // namespace cdres

// E_POINTER when a check fails, before any lock is taken.
#define CD_CHECK_ARG(cond)                                                                                             \
    do {                                                                                                               \
        if (!(cond)) {                                                                                                 \
            return E_POINTER;                                                                                          \
        }                                                                                                              \
    } while (0)
