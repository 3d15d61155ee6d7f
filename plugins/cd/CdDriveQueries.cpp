/*
 * Answers questions about a CD drive, given its letter: drive type, inserted medium, disc format
 * and CD-TEXT. The Ask functions create a component, put the question and return a failure code;
 * the Query functions trace that failure and put fixed fallback values in its place, so their
 * callers see no error. Drive and medium questions first pass through WriterUnit, which turns the
 * letter into a unit id. ReadCdText returns an HRESULT instead and may leave the table partly
 * filled when it fails. No component is kept between calls.
 */
#include "CdDriveQueries.h"

#include "CdIds.h"
#include "CdModule.h"

#include "NorvaneCDDetectXk.h"
#include "PrimoWriterXk.h"

#include "framework/Handles.h"
#include "framework/Result.h"
#include "framework/Trace.h"

#include <string>

namespace cdplugin {

namespace {

constexpr const wchar_t* kTraceContext = L"cd drive";

constexpr LONG kFallbackDriveType = 2; // a plain CD-ROM drive
constexpr LONG kFallbackMedia = 2;     // that reads CD-ROM media
constexpr LONG kFallbackMedium = 2;
// MapDiscFormat gives the same 2 and 33 for format code 161, so a caller cannot tell this fallback
// from a real answer; only the trace shows the difference.
constexpr LONG kFallbackMajor = 2; // an audio disc
constexpr LONG kFallbackMinor = 33;
constexpr LONG kFallbackState = 0;

std::wstring About(const wchar_t* what, wchar_t letter)
{
    return std::wstring(what) + L" of " + letter + L":";
}

// The position of the single set bit of one of the ten drive or medium kinds (bits 1 to 512), else -1.
int KindBit(LONG value)
{
    for (int bit = 0; bit < 10; ++bit) {
        if (value == (1L << bit)) {
            return bit;
        }
    }
    return -1;
}

// The data writer and the unit id of the drive; E_FAIL when the writer attached no unit for it (S_FALSE).
HRESULT WriterUnit(wchar_t letter, fw::ComPtr<IPrimoCdrDataWriterXk>& writer, DWORD* unit)
{
    RETURN_IF_FAILED(
        CreateBeside(kDataWriterFile, CLSID_PrimoCdrDataWriterXk, IID_IPrimoCdrDataWriterXk, writer.PutVoid()));
    *unit = 0;
    HRESULT hr = writer->GetUnitId(static_cast<DWORD>(letter), unit);
    RETURN_IF_FAILED(hr);
    // S_FALSE is a success code and passes the check above, so it has to be turned into a failure
    // here; otherwise the caller would go on with a unit that was not attached.
    return hr == S_OK ? S_OK : E_FAIL;
}

// Writes its outputs only after the drive answered. The type is the bit position plus one, so kind
// 4 (bit 2) gives 3; a kind that is no single known bit gives 1. The supported media go out as the
// component's mask, unchanged.
HRESULT AskDriveType(wchar_t letter, LONG* type, LONG* supported)
{
    fw::ComPtr<IPrimoCdrDataWriterXk> writer;
    DWORD unit = 0;
    RETURN_IF_FAILED(WriterUnit(letter, writer, &unit));
    ECdrDriveType kind = e_lCdrDrive_Unknown;
    fw::ScopedBstr vendor, product, firmware;
    LONG media = 0;
    LONG capabilities = 0;
    // The unit id as the unit key: its low byte is the drive letter.
    RETURN_IF_FAILED(writer->GetDriveInfo(static_cast<BYTE>(unit), &kind, vendor.Put(), product.Put(), firmware.Put(),
                                          &media, &capabilities));
    const int bit = KindBit(static_cast<LONG>(kind));
    *type = bit < 0 ? 1 : bit + 1;
    *supported = media;
    return S_OK;
}

// Unlike the drive type, the medium stays a bit value and is not turned into a position: 4 stays
// 4. A value that is no single known bit becomes 1.
HRESULT AskMediumType(wchar_t letter, LONG* medium)
{
    fw::ComPtr<IPrimoCdrDataWriterXk> writer;
    DWORD unit = 0;
    RETURN_IF_FAILED(WriterUnit(letter, writer, &unit));
    ECdrMediumFormat format = e_lCdrMediumFormat_Other;
    ECdrMediumType physical = e_lCdrMedium_Unknown;
    BOOL writable = FALSE;
    BOOL formatable = FALSE;
    ULONG sessions = 0, used = 0, free = 0;
    RETURN_IF_FAILED(writer->GetMediumInfo(static_cast<BYTE>(unit), &format, &physical, &writable, &formatable,
                                           &sessions, &used, &free));
    *medium = KindBit(static_cast<LONG>(physical)) < 0 ? 1 : static_cast<LONG>(physical);
    return S_OK;
}

HRESULT AskDiscFormat(wchar_t letter, LONG* major, LONG* minor, LONG* state)
{
    fw::ComPtr<INorvaneCDInfo> info;
    RETURN_IF_FAILED(CreateBeside(kDetectFile, CLSID_NorvaneCDInfoXk, IID_INorvaneCDInfo, info.PutVoid()));
    RETURN_IF_FAILED(info->Open(static_cast<BYTE>(letter)));
    // The component writes nothing for a drive it could not open.
    LONG type = 0, format = 0, erasable = 0, tracks = 0, used = 0, free = 0;
    HRESULT hr = info->GetDiscInfo(&type, &format, &erasable, &tracks, &used, &free);
    // Close comes before the check of hr, so that the component is closed after a failed query
    // too. A failing Close is only traced and does not spoil an answer already received.
    fw::TraceIfFailed(info->Close(), kTraceContext, About(L"closing the disc information", letter));
    RETURN_IF_FAILED(hr);
    MapDiscFormat(format, type, major, minor, state);
    return S_OK;
}

// Strings of a VT_ARRAY | VT_BSTR answer, or none.
struct TextArray {
    fw::ScopedVariant value;
    LONG low = 0;
    LONG count = 0;

    // Checks the answer and works out its bounds; it must succeed before At is used, which relies
    // on low and on a valid array. Anything but a one-dimensional array of strings is refused.
    HRESULT Take()
    {
        const VARIANT& v = value.Get();
        if (v.vt != (VT_ARRAY | VT_BSTR) || !v.parray || ::SafeArrayGetDim(v.parray) != 1) {
            return E_UNEXPECTED;
        }
        LONG high = -1;
        RETURN_IF_FAILED(::SafeArrayGetLBound(v.parray, 1, &low));
        RETURN_IF_FAILED(::SafeArrayGetUBound(v.parray, 1, &high));
        // The lower bound need not be 0: bounds 1 to 13 give 13 entries, the disc and 12 tracks.
        // An empty array has its upper bound one below the lower and gives 0.
        count = high - low + 1;
        return S_OK;
    }
    // Entry i (0 = the disc), or null.
    HRESULT At(LONG i, fw::ScopedBstr& text) const
    {
        // Callers count from 0, so the array's own lower bound is added: with low 1, entry 0 is
        // index 1. SafeArrayGetElement hands out a copy of the string, which text then owns.
        LONG index = low + i;
        return ::SafeArrayGetElement(value.Get().parray, &index, text.Put());
    }
};

// The entries of one array into the records through `slot`; whether one was taken.
HRESULT TakeTexts(const TextArray& texts, LONG entries, CdRecordTable* table, wchar_t* CdRecord::*slot, bool* taken)
{
    for (LONG i = 0; i < entries; ++i) {
        fw::ScopedBstr text;
        RETURN_IF_FAILED(texts.At(i, text));
        // An empty entry is skipped, so the record keeps what it held and the entry does not count
        // as found text.
        if (text.Get() && *text.Get()) {
            RETURN_IF_FAILED(SetRecordText(&((*table)[i].*slot), text.Get()));
            *taken = true;
        }
    }
    return S_OK;
}

// How many entries of an array count: all of them (at most the table's) or, for a track count, only an
// array of exactly that many tracks and the disc.
LONG EntriesToTake(const TextArray& texts, LONG trackCount)
{
    // With 12 tracks an array of 13 strings is taken whole and one of 12 is ignored, since its
    // entries could not be matched to tracks. With -1 an array of 120 strings is cut to the
    // table's 100 records.
    if (trackCount < 0) {
        return texts.count < kRecordCount ? texts.count : kRecordCount;
    }
    return texts.count == trackCount + 1 ? texts.count : 0;
}

HRESULT ReadTexts(INorvaneCDText* text, LONG language, LONG trackCount, CdRecordTable* table, CdTextRead* read)
{
    HRESULT hr = text->ReadCDTextInfo();
    // A failed read is tried once more, and the second result decides.
    if (FAILED(hr)) {
        hr = text->ReadCDTextInfo();
    }
    RETURN_IF_FAILED(hr);
    if (hr == CDD_S_NOCDTEXT) {
        return S_OK;
    }
    LONG charsets = 0;
    RETURN_IF_FAILED(text->GetAllCharset(&charsets));
    // Recorded before any text is read, so the caller learns the character sets even when a later
    // step fails.
    read->charsetsKnown = true;
    read->charsets = charsets;
    // Language 0 takes set 1 if the disc carries it, else 2: charsets 5 gives 1, charsets 4 gives
    // 2. Languages 1 and -1 ask for 4, and other choices ask for 0. If the component refuses the
    // set, -1 is tried, and only a second refusal ends the read.
    LONG charset = 0;
    if (language == 0) {
        charset = (charsets & 1) ? 1 : 2;
    } else if (language == 1 || language == -1) {
        charset = 4;
    }
    if (FAILED(text->SetCharset(charset))) {
        RETURN_IF_FAILED(text->SetCharset(-1));
    }

    TextArray titles;
    RETURN_IF_FAILED(text->GetTitle(titles.value.Put()));
    RETURN_IF_FAILED(titles.Take());
    const LONG titleEntries = EntriesToTake(titles, trackCount);
    RETURN_IF_FAILED(TakeTexts(titles, titleEntries, table, &CdRecord::title, &read->found));
    // Entry 0 is the disc's own title. An array whose size did not fit gives 0 entries, and then
    // the albums stay untouched.
    if (titleEntries > 0) {
        // Every record carries the disc's title as its album.
        fw::ScopedBstr disc;
        RETURN_IF_FAILED(titles.At(0, disc));
        for (LONG i = 0; i < titleEntries; ++i) {
            RETURN_IF_FAILED(SetRecordText(&(*table)[i].album, disc.Get()));
        }
    }

    TextArray artists;
    // A failure from here on leaves the titles and albums already taken in the table, and
    // read->found may be true although the call fails.
    hr = text->GetArtist(artists.value.Put());
    RETURN_IF_FAILED(hr);
    RETURN_IF_FAILED(artists.Take());
    RETURN_IF_FAILED(TakeTexts(artists, EntriesToTake(artists, trackCount), table, &CdRecord::artist, &read->found));
    return hr;
}

} // namespace

void MapDiscFormat(LONG formatCode, LONG mediumType, LONG* major, LONG* minor, LONG* state)
{
    // The columns run code, minor, major, not in the order of the output parameters: {161, 33, 2}
    // means major 2 and minor 33. An unlisted code keeps major 1 and minor -1. Medium type 0x302
    // gives state 1, and a type outside 0x301 to 0x304 gives -1.
    struct Row {
        LONG code, minor, major;
    };
    static constexpr Row kMap[] = {
        {177, 1, 7},  {209, 17, 1}, {210, 18, 1}, {211, 19, 1},  {212, 20, 1},  {213, 21, 1}, {214, 22, 1},
        {215, 23, 7}, {216, 24, 1}, {217, 25, 1}, {161, 33, 2},  {162, 34, 2},  {193, 81, 1}, {163, 35, 1},
        {164, 36, 4}, {165, 37, 2}, {225, 49, 2}, {226, 50, 1},  {227, 51, 1},  {228, 52, 3}, {229, 53, 1},
        {230, 54, 1}, {241, 65, 9}, {243, 67, 9}, {248, 72, 10}, {250, 74, 12},
    };
    *major = 1;
    *minor = -1;
    for (const Row& row : kMap) {
        if (row.code == formatCode) {
            *major = row.major;
            *minor = row.minor;
            break;
        }
    }
    *state = mediumType >= 0x301 && mediumType <= 0x304 ? mediumType - 0x301 : -1;
}

void QueryDriveType(wchar_t letter, LONG* type, LONG* supported)
{
    // Both values are replaced together, so the caller does not get a real type paired with
    // fallback media.
    if (fw::TraceIfFailed(AskDriveType(letter, type, supported), kTraceContext,
                          About(L"the drive type (a plain CD-ROM drive assumed)", letter)) != S_OK) {
        *type = kFallbackDriveType;
        *supported = kFallbackMedia;
    }
}

LONG QueryMediumType(wchar_t letter)
{
    LONG medium = kFallbackMedium;
    // A failed question leaves the fallback in place.
    fw::TraceIfFailed(AskMediumType(letter, &medium), kTraceContext,
                      About(L"the medium type (a CD-ROM assumed)", letter));
    return medium;
}

void QueryDiscFormat(wchar_t letter, LONG* major, LONG* minor, LONG* state)
{
    if (fw::TraceIfFailed(AskDiscFormat(letter, major, minor, state), kTraceContext,
                          About(L"the disc format (an audio disc assumed)", letter)) != S_OK) {
        *major = kFallbackMajor;
        *minor = kFallbackMinor;
        *state = kFallbackState;
    }
}

HRESULT ReadCdText(wchar_t letter, LONG language, LONG trackCount, CdRecordTable* table, CdTextRead* read)
{
    *read = CdTextRead();
    fw::ComPtr<INorvaneCDText> text;
    HRESULT hr = CreateBeside(kDetectFile, CLSID_NorvaneCDTextXk, IID_INorvaneCDText, text.PutVoid());
    // A missing component or a drive that does not open counts as a disc without CD-TEXT: S_OK,
    // with the read result at its defaults and the table unchanged.
    if (FAILED(hr)) {
        fw::TraceHr(kTraceContext, About(L"the CD-TEXT component (no CD-TEXT read)", letter), hr);
        return S_OK;
    }
    hr = text->Open(static_cast<BYTE>(letter));
    if (FAILED(hr)) {
        fw::TraceHr(kTraceContext, About(L"opening the CD-TEXT (none read)", letter), hr);
        return S_OK;
    }
    hr = ReadTexts(text.Get(), language, trackCount, table, read);
    fw::TraceIfFailed(hr, kTraceContext, About(L"the CD-TEXT", letter));
    // Reached only after a successful Open, and also when ReadTexts failed. The result returned is
    // that of the read, whatever Close says.
    fw::TraceIfFailed(text->Close(), kTraceContext, About(L"closing the CD-TEXT", letter));
    return hr;
}

} // namespace cdplugin
