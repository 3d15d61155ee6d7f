#include "Result.h"

#include "Trace.h"

#include <cstring>
#include <string>

namespace fw {
void LogFailure(const char* file, int line, HRESULT hr)
{
    // The file's own name is enough to find the line.
    const char* name = file;
    for (const char* c = file; *c; ++c) {
        if (*c == '/' || *c == '\\') {
            name = c + 1;
        }
    }
    std::wstring where(name, name + std::strlen(name));
    TraceHr(L"result", where + L"(" + std::to_wstring(line) + L")", hr);
}
} // namespace fw
