#pragma once
#include "framework/CommandLineInfo.h"

// The main program's switches. A parameter is compared whole, ignoring case, with the switch names;
// whether it was written with "/", "-" or bare does not matter. Anything else is ignored.
class CCmdLineAnlzr : public fw::CCommandLineInfo {
public:
    void ParseParam(const wchar_t* param, BOOL flag, BOOL last) override;

    int m_miseban = 0;
    int m_maesetsu = 0;
    int m_withMusic = 0;
    int m_toggle = 0;
    int m_setting = 0;
    int m_halt = 0;
    int m_close = 0;
};
