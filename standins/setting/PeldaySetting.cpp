// Stand-in for the settings program: records that it was started, and how, then ends.
// SETTING_STANDIN_LOG names the file that receives "args\t<arguments>".
#include "standins/common/StandinLog.h"
#include "framework/LogLine.h"

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR arguments, int)
{
    standin::AppendLogLine(L"SETTING_STANDIN_LOG", std::wstring(L"args\t") + fw::EscapeLogField(arguments));
    return 0;
}
