/*
 * Checks caller memory, converts between 8-bit and wide text, and keeps a throwing new-handler
 * installed while the module has users. The pointer checks report by bool, but AnsiOfWide and
 * BstrOfAnsi throw, so their callers need something around them that turns exceptions into an
 * HRESULT. ModuleStart and ModuleStop share one StartList, whose mutex covers both the count and
 * the saved handler. Each successful start needs one stop.
 */
#include "CdGuard_win.h"

#include <oleauto.h>

#include <mutex>
#include <new>
#include <utility>
#include <vector>

namespace cdres {

bool IsWritable(const void* p, std::size_t bytes)
{
    return p && !::IsBadWritePtr(const_cast<void*>(p), bytes);
}

bool IsReadable(const void* p, std::size_t bytes)
{
    return p && !::IsBadReadPtr(p, bytes);
}

bool IsValidAnsi(const char* s)
{
    if (!s || ::IsBadStringPtrA(s, 65536)) {
        return false;
    }
    // The probe also passes when 65536 characters are readable with no zero among them, so this
    // scan is what proves the terminator. A zero at index 65535 is still accepted.
    for (std::size_t i = 0; i < 65536; ++i) {
        if (s[i] == '\0') {
            return true;
        }
    }
    return false;
}

bool IsValidWide(const wchar_t* s)
{
    if (!s || ::IsBadStringPtrW(s, 65536)) {
        return false;
    }
    for (std::size_t i = 0; i < 65536; ++i) {
        if (s[i] == L'\0') {
            return true;
        }
    }
    return false;
}

bool IsValidArray(const void* p, std::size_t count, std::size_t elementSize, bool writable)
{
    // Dividing the limit keeps the product below from overflowing: with 4-byte elements the
    // highest count is 536870911, and 536870912 is refused before anything is multiplied.
    if (!p || count < 1 || elementSize == 0 || count > 0x7FFFFFFFu / elementSize) {
        return false;
    }
    return writable ? IsWritable(p, count * elementSize) : IsReadable(p, count * elementSize);
}

std::wstring WideOfAnsi(const std::string& text, UINT codePage)
{
    if (text.empty()) {
        return {};
    }
    // The first call only measures. The length is passed explicitly, so n counts no terminator; a
    // failed conversion gives 0 and ends as an empty string, not as an exception.
    int n = ::MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring wide(size_t(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        ::MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), &wide[0], n);
    }
    return wide;
}

std::string AnsiOfWide(const std::wstring& text)
{
    if (text.empty()) {
        return {};
    }
    // No best fit and no default character: a path must not silently become another one.
    const int length = int(text.size());
    BOOL defaulted = FALSE;
    int n = ::WideCharToMultiByte(CP_THREAD_ACP, WC_NO_BEST_FIT_CHARS, text.data(), length, nullptr, 0, nullptr,
                                  &defaulted);
    if (n <= 0 && (::GetLastError() == ERROR_INVALID_PARAMETER || ::GetLastError() == ERROR_INVALID_FLAGS)) {
        // A UTF-8 thread code page takes no default character; it refuses what it cannot encode instead. Only
        // systems long after XP have such a code page, and all of them know the flag (WC_ERR_INVALID_CHARS).
        constexpr DWORD kErrInvalidChars = 0x80;
        defaulted = FALSE;
        n = ::WideCharToMultiByte(CP_THREAD_ACP, kErrInvalidChars, text.data(), length, nullptr, 0, nullptr, nullptr);
        if (n > 0) {
            std::string out(size_t(n), '\0');
            ::WideCharToMultiByte(CP_THREAD_ACP, kErrInvalidChars, text.data(), length, &out[0], n, nullptr, nullptr);
            return out;
        }
    }
    // Reached with n <= 0 when either way of converting failed, and with defaulted set when a
    // character had to be replaced. Both are known from measuring, before any output is built.
    if (n <= 0 || defaulted) {
        Throw(kInvalidArg);
    }
    std::string out(size_t(n), '\0');
    ::WideCharToMultiByte(CP_THREAD_ACP, WC_NO_BEST_FIT_CHARS, text.data(), length, &out[0], n, nullptr, nullptr);
    return out;
}

BSTR BstrOfAnsi(const std::string& text, UINT codePage)
{
    std::wstring wide = WideOfAnsi(text, codePage);
    BSTR out = ::SysAllocStringLen(wide.data(), UINT(wide.size()));
    // The explicit length keeps embedded zeros. The caller owns the result and releases it with
    // SysFreeString.
    if (!out) {
        throw std::bad_alloc();
    }
    return out;
}

namespace {

void ThrowingNewHandler()
{
    throw std::bad_alloc();
}

struct StartList {
    std::mutex lock;
    long count = 0;
    std::new_handler replaced = nullptr;
    // Turns false when the constructor could not store the pair. The exception must stop there,
    // because ModuleStart is noexcept and would otherwise end the process.
    bool filled = true;
    std::vector<std::pair<void (*)(StartList&), void (*)(StartList&)>> pairs;

    StartList()
    {
        try {
            pairs.emplace_back([](StartList& list) { list.replaced = std::set_new_handler(ThrowingNewHandler); },
                               [](StartList& list) { std::set_new_handler(list.replaced); });
        } catch (...) {
            filled = false;
        }
    }
};

StartList& List()
{
    static StartList list;
    return list;
}

} // namespace

HRESULT ModuleStart() noexcept
{
    StartList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    if (list.count == 0) {
        // Failing here leaves the count at 0, so a failed start must not be matched by a stop.
        if (!list.filled) {
            return E_FAIL;
        }
        for (auto& pair : list.pairs) {
            pair.first(list);
        }
    }
    ++list.count;
    return S_OK;
}

void ModuleStop() noexcept
{
    StartList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    if (list.count == 0) {
        return;
    }
    if (--list.count == 0) {
        // Undoes the pairs in reverse order of their start. After two starts, the first stop only
        // lowers the count to 1 and the handler stays.
        for (auto it = list.pairs.rbegin(); it != list.pairs.rend(); ++it) {
            it->second(list);
        }
    }
}

} // namespace cdres
