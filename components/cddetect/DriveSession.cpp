/*
 * Finds a CD drive's unit by its letter and reads the disc's CD-TEXT through a writer facade that
 * is created on first need. Open stores the unit ID and the disc information, and the later
 * commands use that unit ID, so a read belongs after a successful Open. ReadCdText fetches the raw
 * bytes into m_data, and Parse turns them into titles and performers for the requested character
 * set. Changing the character set parses the kept bytes again and needs no new read from the
 * drive.
 */
#include "DriveSession.h"

#include "components/CdGuard_win.h"
#include "framework/ComServer.h"
#include "base/ComponentLoader.h"

#include <algorithm>

namespace cddetect {
namespace {

constexpr DWORD kCommandTimeout = 60000;
constexpr DWORD kDataIn = 1;
constexpr int kSendAttempts = 3;

// ISO 8859-1 with the CD-TEXT's own signs in place of five of its characters.
std::wstring Latin1(const std::string& bytes)
{
    std::wstring wide;
    // The loop variable is unsigned so that bytes from 0x80 up match the cases and keep their
    // number when widened: 0xE9 becomes U+00E9, not a sign-extended value.
    for (unsigned char c : bytes) {
        switch (c) {
        case 0x7F:
            wide += L'\x2588';
            break;
        case 0xA0:
            wide += L'\x2580';
            break;
        case 0xA8:
            wide += L'\x266A';
            break;
        case 0xAD:
            wide += L'\x2117';
            break;
        case 0xB8:
            wide += L'\x2020';
            break;
        default:
            wide += wchar_t(c);
            break;
        }
    }
    return wide;
}

} // namespace

std::string DecodeCdText(const std::string& bytes, int charCode)
{
    std::wstring wide;
    switch (charCode) {
    case 0x00:
        wide = Latin1(bytes);
        break;
    case 0x01:
        wide = cdres::WideOfAnsi(bytes, 20127);
        break;
    case 0x80:
        wide = cdres::WideOfAnsi(bytes, 932);
        break;
    case 0x81:
        wide = cdres::WideOfAnsi(bytes, 949);
        break;
    case 0x82:
        wide = cdres::WideOfAnsi(bytes, 950);
        break;
    default:
        return {};
    }
    std::string text;
    for (wchar_t c : wide) {
        char out[8];
        BOOL usedDefault = FALSE;
        // Converting one UTF-16 unit at a time lets a single character drop out while the rest
        // stays. Best-fit lookalikes are switched off: with code page 1252, byte 0xB8 under code
        // 0x00 becomes U+2020 and then 0x86, while 0x7F becomes U+2588 and is dropped.
        int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, &c, 1, out, sizeof out, nullptr, &usedDefault);
        if (n > 0 && !usedDefault) {
            text.append(out, size_t(n));
        }
    }
    return text;
}

DriveSession::~DriveSession()
{
    if (m_facade) {
        m_facade->Release();
    }
}

HRESULT DriveSession::Facade()
{
    if (m_facade) {
        return S_OK;
    }
    HRESULT hr =
        CreateInstanceFromModuleFolderA(fw::ComModuleHandle(), "NorvaneCDWriterXk.dll", CLSID_CDWriterXk, nullptr,
                                        CLSCTX_INPROC_SERVER, IID_ICDWriterXk, reinterpret_cast<void**>(&m_facade));
    // Null means "not created yet": the next call tries again, and the destructor has nothing to
    // release.
    if (FAILED(hr)) {
        m_facade = nullptr;
        return hr;
    }
    DWORD count = 0;
    (void)m_facade->GetCDRomDriveCount(&count);
    return S_OK;
}

HRESULT DriveSession::Open(BYTE drive)
{
    // The old state goes first, so each early return leaves the session closed with zeroed disc
    // information.
    m_open = false;
    m_disc.fill(0);
    m_tracksAtOpen = 0;
    const bool letter = (drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z');
    if (!letter) {
        return cdres::kCddBadDrive;
    }
    if (FAILED(Facade())) {
        return cdres::kCddBadDrive;
    }
    DWORD unitId = 0;
    if (m_facade->GetUnitId(drive, &unitId) != S_OK) {
        return cdres::kCddBadDrive;
    }
    m_letter = char(drive);
    m_unitId = unitId;
    std::array<DWORD, 6> disc{};
    // Failing disc information does not fail the opening. The fields then stay 0, and the text
    // lists shrink to the disc entry alone.
    if (SUCCEEDED(m_facade->GetDiscInfoEx(m_unitId, &disc[0], &disc[1], &disc[2], &disc[3], &disc[4], &disc[5]))) {
        m_disc = disc;
    }
    m_tracksAtOpen = m_disc[3];
    m_open = true;
    return S_OK;
}

HRESULT DriveSession::Send(WORD allocation, BYTE* buffer)
{
    BYTE command[12] = {0x43, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, BYTE(allocation >> 8), BYTE(allocation), 0xC0};
    // Only the empty header is asked for again; a failing command ends the loop at once. The
    // buffer must hold at least four bytes, since the header is tested and cleared there.
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        DWORD sense = 0, asc = 0, ascq = 0;
        if (m_facade->DoCommand(m_unitId, sizeof command, command, allocation, buffer, kDataIn, kCommandTimeout, &sense,
                                &asc, &ascq) != S_OK) {
            return E_FAIL;
        }
        // A drive that has not read the lead-in yet answers with an empty header.
        const bool empty = buffer[0] == 0x00 && buffer[1] == 0x02 && buffer[2] == 0x00 && buffer[3] == 0x00;
        if (!empty) {
            return S_OK;
        }
    }
    std::fill(buffer, buffer + 4, BYTE(0));
    return E_FAIL;
}

HRESULT DriveSession::ReadCdText()
{
    if (FAILED(Facade())) {
        return E_FAIL;
    }
    ULONG capabilities = 0;
    if (FAILED(m_facade->GetUnitCapabilities(m_unitId, &capabilities)) || capabilities != 4) {
        return E_FAIL;
    }
    std::array<DWORD, 6> disc{};
    if (FAILED(m_facade->GetDiscInfoEx(m_unitId, &disc[0], &disc[1], &disc[2], &disc[3], &disc[4], &disc[5]))) {
        return E_FAIL;
    }
    m_tracks = disc[3];
    BYTE header[4] = {};
    size_t length = 0;
    // The length field does not count its own two bytes: 0x00 0x14 gives 20 + 2 = 22 bytes to
    // fetch. If this first request fails, length stays 0 and the disc counts as one without
    // CD-TEXT, whereas a failure of the second request is returned as an error.
    if (SUCCEEDED(Send(sizeof header, header))) {
        length = ((size_t(header[0]) << 8) | header[1]) + 2;
        // A data length of 0 or 1 leaves no room even for the header's own fields: no CD-TEXT.
        if (length < sizeof header) {
            length = 0;
        }
    }
    std::vector<BYTE> data;
    HRESULT hr = S_OK;
    if (length > 0) {
        data.assign(length, 0);
        if (FAILED(Send(WORD(length), data.data()))) {
            data.clear();
            hr = E_FAIL;
        }
    }
    // Set on failure too; HasCdText then still says no, because m_data is empty.
    m_read = true;
    m_data = data;
    if (FAILED(hr)) {
        return hr;
    }
    Parse();
    return m_data.empty() ? cdres::kCddSNoCdText : S_OK;
}

void DriveSession::Parse()
{
    const int language = PRIMARYLANGID(LANGIDFROMLCID(::GetUserDefaultLCID()));
    // SelectBlock works on a copy, so a failed choice leaves the last good selection in place.
    cdtext::Selection selection = m_selection;
    if (!cdtext::SelectBlock(m_data.data(), m_data.size(), m_requested, language, selection)) {
        m_texts = cdtext::Texts();
        return;
    }
    m_selection = selection;
    m_texts = cdtext::ParseTexts(m_data.data(), m_data.size(), m_selection, DecodeCdText);
}

LONG DriveSession::QueryCharsets()
{
    m_available = LONG(cdtext::CharsetFlags(m_data.data(), m_data.size()));
    return m_available;
}

bool DriveSession::SetCharset(LONG charset)
{
    if (charset == m_requested) {
        return true;
    }
    // Without CD-TEXT there is nothing to compare with, so any value is taken. Otherwise one
    // shared bit is enough: a request of 3 passes when only bit 1 is available. A refused value
    // leaves the old request standing.
    const bool accepted = !HasCdText() || (charset & m_available) != 0;
    if (accepted) {
        m_requested = charset;
    }
    Parse();
    return accepted;
}

std::vector<std::string> DriveSession::Entries(const std::vector<std::string>& table) const
{
    std::vector<std::string> entries = cdtext::EntriesFor(table, int(std::min<DWORD>(m_tracks, 99)));
    // The list length follows the count taken at opening, not the one of the last read: 12 tracks
    // then give 13 strings, with empty ones filling any gap.
    entries.resize(size_t(m_tracksAtOpen) + 1);
    return entries;
}

} // namespace cddetect
