#pragma once
// A virtual CD drive for tests in a prefix of their own: a folder of the test mapped as a CD-ROM drive letter
// (WineDrives.h), holding the virtual disc that the CD stand-ins play
// (standins/virtualdisc/VirtualDisc.h): the tracks as generated WAVE files in "VDISC", and any data files.
// Eject renames the folder away (the root no longer answers); Insert puts it back.
#include <string>

namespace ts {

class VirtualCdDrive {
public:
    // The drive letter is mapped at once; Mapped() tells whether the mount manager took it.
    VirtualCdDrive(wchar_t letter, const std::wstring& folder);
    ~VirtualCdDrive();
    VirtualCdDrive(const VirtualCdDrive&) = delete;
    VirtualCdDrive& operator=(const VirtualCdDrive&) = delete;

    bool Mapped() const { return m_mapped; }
    wchar_t Letter() const { return m_letter; }
    int Drive() const { return m_letter - L'A'; }
    std::wstring Root() const { return std::wstring(1, m_letter) + L":\\"; }
    const std::wstring& Folder() const { return m_folder; }

    // Adds the next track: `seconds` of a tone (44.1 kHz, 16-bit stereo); false when it cannot be written.
    bool AddTrack(double seconds);
    // A file of the disc's data part, by its path below the root ("CDPLUS\\INFO.CDP").
    bool WriteDataFile(const std::wstring& relative, const std::string& bytes);
    // VDISC\SCRIPT.TXT, read by the stand-ins when they load the disc.
    bool WriteScript(const std::string& text);
    bool Eject();
    bool Insert();

private:
    bool Define(bool cd);

    wchar_t m_letter;
    std::wstring m_folder;
    int m_tracks = 0;
    bool m_mapped = false;
};

} // namespace ts
