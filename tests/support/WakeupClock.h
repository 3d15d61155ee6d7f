#pragma once
// The wake-up program's clock set ahead through the platform fake ("clock_ahead"), so that an alarm rings
// seconds after a test arms it instead of at the system clock's next whole minute.
#include <windows.h>

#include <string>
#include <vector>

namespace wake {
// A local alarm minute one to two minutes ahead on the system's clock (seconds 0).
SYSTEMTIME AlarmMinute();
// The program's clock's lead over the system's that puts it `beforeMs` before `alarm` now.
LONGLONG ClockAhead(const SYSTEMTIME& alarm, DWORD beforeMs);
// The platform fake's script line for that lead.
std::string ClockAheadLine(LONGLONG ahead);
// Whether the program's clock, `ahead` of the system's, has reached `alarm`.
bool Reached(const SYSTEMTIME& alarm, LONGLONG ahead);
// The platform fake's log line of an alarm armed, resuming, for `alarm` plus `days` on the program's clock.
std::wstring ArmedLine(const SYSTEMTIME& alarm, int days);
// The environment that loads the platform fake with its script and its log.
std::vector<std::wstring> PlatformFakeEnv(const std::wstring& script, const std::wstring& log);
// Whether the platform fake's log has exactly this line.
bool Logged(const std::wstring& log, const std::wstring& line);
} // namespace wake
