#pragma once
// One open drive of a CD-TEXT or disc-information object: the drive's unit found through the CD writer facade
// beside this component, the disc information taken at opening, and the CD-TEXT read with READ TOC format 5
// through the facade's command pass-through, with the texts of the chosen character set.
#include "NorvaneCDWriterXk.h"
#include "components/CdText.h"

#include <windows.h>

#include <array>
#include <string>
#include <vector>

namespace cddetect {

class DriveSession {
public:
    DriveSession() = default;
    ~DriveSession();
    DriveSession(const DriveSession&) = delete;
    DriveSession& operator=(const DriveSession&) = delete;

    HRESULT Open(BYTE drive);
    void Close() { m_open = false; }
    bool IsOpen() const { return m_open; }
    const std::array<DWORD, 6>& DiscInfo() const { return m_disc; }

    HRESULT ReadCdText();
    bool HasCdText() const { return m_read && !m_data.empty(); }
    // The flags of every character set the disc's blocks name; kept as the available ones.
    LONG QueryCharsets();
    // False when the value shares no bit with the available character sets.
    bool SetCharset(LONG charset);
    LONG Charset() const { return m_requested; }
    // Disc entry first, then one per track as counted at opening.
    std::vector<std::string> Titles() const { return Entries(m_texts.titles); }
    std::vector<std::string> Performers() const { return Entries(m_texts.performers); }

private:
    HRESULT Facade();
    HRESULT Send(WORD allocation, BYTE* buffer);
    void Parse();
    std::vector<std::string> Entries(const std::vector<std::string>& table) const;

    ICDWriterXk* m_facade = nullptr;
    char m_letter = 0;
    DWORD m_unitId = 0;
    bool m_open = false;
    std::array<DWORD, 6> m_disc{};
    DWORD m_tracksAtOpen = 0;
    DWORD m_tracks = 0;
    bool m_read = false;
    std::vector<BYTE> m_data;
    LONG m_requested = -1;
    LONG m_available = 0xFFFF;
    cdtext::Selection m_selection;
    cdtext::Texts m_texts;
};

// The text of one CD-TEXT character code in the system's 8-bit code page; characters it lacks are dropped.
std::string DecodeCdText(const std::string& bytes, int charCode);

} // namespace cddetect
