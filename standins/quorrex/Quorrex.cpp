// Stand-in for the full-screen browser remote-control tool: logs its command line to QUORREX_STANDIN_LOG.
#include "standins/testbrowser/CommandLineLog.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    LogCommandLine(L"QUORREX_STANDIN_LOG");
    return 0;
}
