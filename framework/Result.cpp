#include "Result.h"

#include <cstdio>

namespace fw {
void LogFailure(const char* file, int line, HRESULT hr)
{
    char text[512];
    std::snprintf(text, sizeof(text), "%s(%d): failed 0x%08lX\n", file, line, static_cast<unsigned long>(hr));
    ::OutputDebugStringA(text);
}
} // namespace fw
