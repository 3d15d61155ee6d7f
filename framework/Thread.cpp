#include "Thread.h"

namespace fw {
namespace {

using SetDescriptionFn = HRESULT(WINAPI*)(HANDLE thread, PCWSTR name);
using GetDescriptionFn = HRESULT(WINAPI*)(HANDLE thread, PWSTR* name);

// Looked up at run time: older systems lack them. The debugger's name exception (0x406D1388) is not used:
// Wine passes it on like any exception, and with no handler of ours the process dies.
HMODULE Kernel32()
{
    static HMODULE module = ::GetModuleHandleW(L"kernel32.dll");
    return module;
}

SetDescriptionFn SetDescription()
{
    static auto fn =
        reinterpret_cast<SetDescriptionFn>(Kernel32() ? ::GetProcAddress(Kernel32(), "SetThreadDescription") : nullptr);
    return fn;
}

GetDescriptionFn GetDescription()
{
    static auto fn =
        reinterpret_cast<GetDescriptionFn>(Kernel32() ? ::GetProcAddress(Kernel32(), "GetThreadDescription") : nullptr);
    return fn;
}

} // namespace

bool SetThreadName(HANDLE thread, const wchar_t* name)
{
    SetDescriptionFn set = SetDescription();
    // Wine 8 answers success as 0x10000000, not S_OK.
    return set && thread && name && SUCCEEDED(set(thread, name));
}

std::wstring GetThreadName(HANDLE thread)
{
    GetDescriptionFn get = GetDescription();
    PWSTR name = nullptr;
    if (!get || !thread || FAILED(get(thread, &name)) || !name) {
        return std::wstring();
    }
    std::wstring result(name);
    ::LocalFree(name);
    return result;
}

UniqueHandle StartThread(const wchar_t* name, LPTHREAD_START_ROUTINE proc, void* param, ThreadStart start,
                         DWORD* threadId)
{
    if (threadId) {
        *threadId = 0;
    }
    DWORD id = 0;
    UniqueHandle thread(::CreateThread(nullptr, 0, proc, param, CREATE_SUSPENDED, &id));
    if (!thread) {
        return thread;
    }
    (void)SetThreadName(thread.get(), name); // a thread without a name still runs
    if (start == ThreadStart::Running) {
        ::ResumeThread(thread.get());
    }
    if (threadId) {
        *threadId = id;
    }
    return thread;
}

} // namespace fw
