#pragma once
#include <windows.h>

namespace fw {

// Receives the command line one parameter at a time; `flag` is TRUE when the parameter was
// written with a leading "-" or "/" (which is then removed).
class CCommandLineInfo {
public:
    virtual ~CCommandLineInfo() = default;
    virtual void ParseParam(const wchar_t* param, BOOL flag, BOOL last) {}
};

} // namespace fw
