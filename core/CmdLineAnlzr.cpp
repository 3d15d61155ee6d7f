/*
 * Turns each command-line parameter into a switch flag by looking it up in a table of names and
 * member pointers.
 */
#include "CmdLineAnlzr.h"

#include "base/TextCompare.h"

#include <string>

void CCmdLineAnlzr::ParseParam(const wchar_t* param, BOOL, BOOL)
{
    // A null parameter becomes an empty text, which matches no switch.
    const std::wstring upper = NoCaseKey(param ? param : L"");
    struct Switch {
        const wchar_t* name;
        int CCmdLineAnlzr::*flag;
    };
    static const Switch kSwitches[] = {
        {L"MISEBAN", &CCmdLineAnlzr::m_miseban},     {L"MAESETSU", &CCmdLineAnlzr::m_maesetsu},
        {L"WITHMUSIC", &CCmdLineAnlzr::m_withMusic}, {L"TOGGLE", &CCmdLineAnlzr::m_toggle},
        {L"SETTING", &CCmdLineAnlzr::m_setting},     {L"HALT", &CCmdLineAnlzr::m_halt},
        {L"CLOSE", &CCmdLineAnlzr::m_close},
    };
    for (const auto& s : kSwitches) {
        if (upper == s.name) {
            // Flags are only ever set here, so repeating a switch changes nothing.
            this->*s.flag = 1;
            return;
        }
    }
}
