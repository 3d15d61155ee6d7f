#pragma once
// Whether this process's session is away from the console. The main window sets it from the session
// notifications; the HTTP wrapper reads it on worker threads and answers every fetch as offline while set.

bool IsConsoleDisconnected();
void SetConsoleDisconnected(bool disconnected);
