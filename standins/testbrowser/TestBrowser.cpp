// A browser for tests: logs its command line to TESTBROWSER_STANDIN_LOG and ends.
#include "CommandLineLog.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    LogCommandLine(L"TESTBROWSER_STANDIN_LOG");
    return 0;
}
