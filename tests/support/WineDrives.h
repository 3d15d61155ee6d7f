#pragma once
// Drive letters of the test's Wine prefix defined for a test's lifetime: Wine reports a drive as a CD-ROM drive
// only when its mount manager knows it as one, so a test that needs CD drives defines them through the mount
// manager's own request, as Wine's configuration tool does, and removes them again.
#include <windows.h>

#include <string>

namespace ts {

// Defines `letter` (upper case) as a CD-ROM drive over a Unix folder; false when the mount manager refused.
bool DefineWineCdDrive(char letter, const std::string& unixFolder);
// Removes the drive letter again.
bool RemoveWineDrive(char letter);

class ScopedWineCdDrive {
public:
    ScopedWineCdDrive(char letter, const std::string& unixFolder)
        : m_letter(letter), m_defined(DefineWineCdDrive(letter, unixFolder))
    {
    }
    ~ScopedWineCdDrive()
    {
        if (m_defined) {
            RemoveWineDrive(m_letter);
        }
    }
    ScopedWineCdDrive(const ScopedWineCdDrive&) = delete;
    ScopedWineCdDrive& operator=(const ScopedWineCdDrive&) = delete;
    bool Defined() const { return m_defined; }

private:
    char m_letter;
    bool m_defined;
};

} // namespace ts
