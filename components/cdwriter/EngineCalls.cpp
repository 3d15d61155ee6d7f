/*
 * Forwards each engine or lock-helper call to an entry point found by name at run time, and writes
 * a trace record around it. The common path is Traced: it opens a TraceScope, lists the inputs,
 * has the TraceLogger pick the library and look up the address, makes the call, then lists the
 * result and, on kOk, the outputs. The start, end and handle-creating calls and the two
 * drive-letter helpers spell out the same steps themselves, because their records have another
 * shape. The tables and small item functions above Traced turn raw numbers, flags and lists into
 * trace text. All state lives in the TraceLogger and its EngineLibrary objects, so the wrappers
 * keep nothing between calls and need a logger to bind through.
 */
#include "EngineCalls.h"

#include "EngineBinding.h"
#include "framework/FaultGuard.h"

#include <cstdio>
#include <functional>

namespace cdwriter {
namespace {

using namespace primosdk;

// One row of a number-to-text table. The name points at a string literal, so names handed out by
// Lookup stay valid for the life of the process and are not freed.
struct Named {
    DWORD value;
    const char* name;
};

// Linear search that returns the first match. The table is taken by array reference so that its
// length is deduced; a plain pointer will not compile here. A value without a row gives "?", never
// null, so the result can go straight to a %s.
template <size_t N> const char* Lookup(const Named (&table)[N], DWORD value)
{
    for (const Named& n : table) {
        if (n.value == value) {
            return n.name;
        }
    }
    return "?";
}

// The numbering has gaps: 5 and 15, for example, have no row and are traced as "Return=5 (?)" and
// "Return=15 (?)".
const Named kResults[] = {
    {0, "PRIMOSDK_OK"},
    {1, "PRIMOSDK_CMDSEQUENCE"},
    {2, "PRIMOSDK_NOASPI"},
    {3, "PRIMOSDK_INTERR"},
    {4, "PRIMOSDK_BADPARAM"},
    {6, "PRIMOSDK_ALREADYEXIST"},
    {7, "PRIMOSDK_NOTREADABLE"},
    {8, "PRIMOSDK_NOSPACE"},
    {9, "PRIMOSDK_INVALIDMEDIUM"},
    {10, "PRIMOSDK_RUNNING"},
    {11, "PRIMOSDK_BUR"},
    {12, "PRIMOSDK_SCSIERROR"},
    {13, "PRIMOSDK_UNITERROR"},
    {14, "PRIMOSDK_NOTREADY"},
    {16, "PRIMOSDK_INVALIDSOURCE"},
    {17, "PRIMOSDK_INCOMPATIBLE"},
    {18, "PRIMOSDK_FILEERROR"},
    {23, "PRIMOSDK_ITSADEMO"},
    {24, "PRIMOSDK_USERABORT"},
    {25, "PRIMOSDK_BADHANDLE"},
    {26, "PRIMOSDK_BADUNIT"},
    {27, "PRIMOSDK_ERRORLOADING"},
    {29, "PRIMOSDK_NOAINCONTROL"},
    {30, "PRIMOSDK_READERROR"},
    {31, "PRIMOSDK_WRITEERROR"},
    {32, "PRIMOSDK_TMPOVERFLOW"},
    {33, "PRIMOSDK_DVDSTRUCTERROR"},
    {34, "PRIMOSDK_FILETOOLARGE"},
    {1025, "PRIMOSDK_DEMOVERSION"},
    {1028, "PRIMOSDK_CDDVDVERSION"},
};

// PType and TypeList print these in hex, which explains the jump in the decimal values: 521 is
// 0x209 and the next row, 528, is 0x210. In the trace a 515 reads "0x203 (PRIMOSDK_CDRW)".
const Named kUnitTypes[] = {
    {513, "PRIMOSDK_CDROM"},  {514, "PRIMOSDK_CDR"},    {515, "PRIMOSDK_CDRW"},    {516, "PRIMOSDK_DVDR"},
    {517, "PRIMOSDK_DVDROM"}, {518, "PRIMOSDK_DVDRAM"}, {519, "PRIMOSDK_DVDRW"},   {520, "PRIMOSDK_ROBOTICS"},
    {521, "PRIMOSDK_DVDPRW"}, {528, "PRIMOSDK_DVDPR"},  {529, "PRIMOSDK_DDCDROM"}, {530, "PRIMOSDK_DDCDR"},
    {531, "PRIMOSDK_DDCDRW"}, {544, "PRIMOSDK_OTHER"},
};

// Apart from 0 these are values near the top of the DWORD range, which Num prints through int:
// 0xFFFFF000 appears in the trace as -4096 and 0xFFFFFFF0 as -16. A speed outside the table is an
// ordinary number and gets no name.
const Named kSpeeds[] = {
    {0, "PRIMOSDK_MAX"},
    {0xFFFFF000, "PRIMOSDK_MEDIUM"},
    {0xFFFFFF00, "PRIMOSDK_MIN"},
    {0xFFFFFFF0, "PRIMOSDK_BEST"},
};

const Named kMediumTypes[] = {
    {769, "PRIMOSDK_SILVER - not recordable"},
    {770, "PRIMOSDK_COMPLIANTGOLD - recordable by PrimoSDK"},
    {771, "PRIMOSDK_OTHERGOLD - recordable but not usable by PrimoSDK (other type of unclosed disc)"},
    {772, "PRIMOSDK_BLANK"},
};

// The trace prints these in decimal. In hex the value of the A, B, D and F rows matches the suffix
// of the name: 161 is 0xA1, 217 is 0xD9, 250 is 0xFA. The M rows start at 225, which is 0xE1.
const Named kMediumFormats[] = {
    {161, "PRIMOSDK_A1 - Audio DAO Silver, like almost any music disc, or Closed Golg"},
    {162, "PRIMOSDK_A2 - Audio Gold disc not closed (TAO or SAO)"},
    {163, "PRIMOSDK_A3 - First type of Enhanced CD (aborted)"},
    {164, "PRIMOSDK_A4 - CD Extra, Blue Book standard"},
    {165, "PRIMOSDK_A5 - Audio TAO tracks with session not closed, the (HP way)"},
    {177, "PRIMOSDK_B1 - Blank Disc"},
    {193, "PRIMOSDK_GENERICCD - Other"},
    {209, "PRIMOSDK_D1 - Data Mode 1 DAO (like the MSVC++ or a typical DOS game)"},
    {210, "PRIMOSDK_D2 - Kodak Photo CD - Data multis. Mode 2 TAO"},
    {211, "PRIMOSDK_D3 - Gold Data Mode 1 - Data multis. Mode 1, closed"},
    {212, "PRIMOSDK_D4 - Gold Data Mode 2 - Data multis. Mode 2, closed"},
    {213, "PRIMOSDK_D5 - Data Mode 2 DAO (silver mastered from Corel or Toast gold)"},
    {214, "PRIMOSDK_D6 - CDRFS - Fixed packet (from Norvane packet writing solution)"},
    {215, "PRIMOSDK_D7 - Packet writing"},
    {216, "PRIMOSDK_D8 - Gold Data Mode 1 - Data multis. Mode 1, open"},
    {217, "PRIMOSDK_D9 - Gold Data Mode 2 - Data multis. Mode 2, open"},
    {225, "PRIMOSDK_M1 - First track Data and other audio"},
    {226, "PRIMOSDK_M2 - Gold TAO (like the ones made with Easy-CD 16 or 32 versions)"},
    {227, "PRIMOSDK_M3 - Kodak Portfolio (as the Kodak standard)"},
    {228, "PRIMOSDK_M4 - Video CD (as the White Book standard)"},
    {229, "PRIMOSDK_M5 - CD-i (as the Green Book standard)"},
    {230, "PRIMOSDK_M6 - Games console disc (a console's own data format)"},
    {241, "PRIMOSDK_F1 - DVD-ROM"},
    {243, "PRIMOSDK_F3 - Recordable DVD-R, closed"},
    {248, "PRIMOSDK_F8 - Recordable DVD-R, open"},
    {250, "PRIMOSDK_FA - DVD-RAM cartridge"},
};

// Each row must hold exactly one bit, because BitNames looks up one bit at a time and a row with a
// combined value would never match. The names hold only for calls that take this flag set: 0x1 and
// 0x1000000 mean something else in the erase and running-status tables.
const Named kFlags[] = {
    {0x1, "PRIMOSDK_OPENTRAYEJECT"}, {0x2, "PRIMOSDK_CLOSETRAY"},       {0x4, "PRIMOSDK_LOCK"},
    {0x8, "PRIMOSDK_UNLOCK"},        {0x10, "PRIMOSDK_TEST"},           {0x20, "PRIMOSDK_WRITE"},
    {0x40, "PRIMOSDK_IMMEDIATE"},    {0x80, "PRIMOSDK_BURNPROOF"},      {0x100, "PRIMOSDK_ISOLEVEL1"},
    {0x200, "PRIMOSDK_JOLIET"},      {0x400, "PRIMOSDK_UDF"},           {0x800, "PRIMOSDK_DVDPRQUICK"},
    {0x1000, "PRIMOSDK_ORIGDATE"},   {0x2000, "PRIMOSDK_SETNOW"},       {0x4000, "PRIMOSDK_MODE1"},
    {0x8000, "PRIMOSDK_MODE2"},      {0x10000, "PRIMOSDK_CLOSEDISC"},   {0x20000, "PRIMOSDK_COPYPREGAP"},
    {0x40000, "PRIMOSDK_NOPREGAP"},  {0x80000, "PRIMOSDK_RESETDRIVES"}, {0x800000, "PRIMOSDK_SAO"},
    {0x1000000, "PRIMOSDK_TAO"},     {0x2000000, "PRIMOSDK_VIDEOCD"},   {0x4000000, "PRIMOSDK_CHECKDUPLI"},
};

// Kept apart from kFlags since the bits overlap: 0x1 is PRIMOSDK_ERASEQUICK here but
// PRIMOSDK_OPENTRAYEJECT there.
const Named kEraseFlags[] = {{0x1, "PRIMOSDK_ERASEQUICK"}, {0x2, "PRIMOSDK_ERASEFULL"}, {0x4, "PRIMOSDK_ERASELAST"}};
// Matched as a whole value and not bit by bit, so the combination 3 needs its own row. Together
// the four rows cover every result of masking with 3.
const Named kDirections[] = {
    {0, "PRIMOSDK_NODATA"}, {1, "PRIMOSDK_DATAIN"}, {2, "PRIMOSDK_DATAOUT"}, {3, "PRIMOSDK_DATAIN | PRIMOSDK_DATAOUT"}};
const Named kTrackTypes[] = {{0, "Audio"}, {1, "Data Mode1"}, {2, "Data Mode2"}};
// Matched as a whole value by Lookup, so the two bits set together would be traced as "?".
const Named kRunningFlags[] = {{0x1000000, "PRIMOSDK_GETSTATUS"}, {0x2000000, "PRIMOSDK_ABORT"}};
// Bits of the capabilities word that PrimoSDK_UnitSpeeds returns, read by BitNames, so one bit to
// a row.
const Named kCapabilities[] = {{0x1, "BURN-Proof"},
                               {0x2, "CD Text"},
                               {0x4, "PRIMOSDK_BEST"},
                               {0x8, "DVD-ROM"},
                               {0x10, "open the tray after Test"},
                               {0x20, "open the tray after Record"}};

// Walks the bits from lowest to highest and joins the known names with commas and no space: with
// kFlags, 0x30 gives "PRIMOSDK_TEST,PRIMOSDK_WRITE". A zero value gives an empty string.
template <size_t N> std::string BitNames(const Named (&table)[N], DWORD value)
{
    std::string names;
    for (int bit = 0; bit < 32; ++bit) {
        DWORD mask = DWORD(1) << bit;
        if (!(value & mask)) {
            continue;
        }
        // Bits without a row are left out, so 0x100010 in kFlags yields just "PRIMOSDK_TEST". The
        // callers here print the raw hex beside the names, which keeps such bits visible. The test
        // looks at the first character only, so no name in a table may begin with a question mark.
        const char* name = Lookup(table, mask);
        if (name[0] == '?') {
            continue;
        }
        if (!names.empty()) {
            names += ",";
        }
        names += name;
    }
    return names;
}

// The attribute can only be given on a declaration, hence the separate one. It lets the compiler
// check the arguments against the format, which is why callers cast DWORD values to int or
// unsigned to fit %d and %X.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    // As long as the item is: CD-TEXT buffers and paths are written whole.
    va_list args;
    va_start(args, format);
    va_list measure;
    // The measuring pass uses up the argument list it is given, so it works on a copy and leaves
    // args fresh for the second pass.
    va_copy(measure, args);
    int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    // vsnprintf returns a negative number on a formatting error; that and a zero length both end
    // as an empty string.
    std::string text(size_t(length > 0 ? length : 0), '\0');
    if (length > 0) {
        // The size includes one more character for the terminator, which lands on the string's own
        // terminating null. With size() alone the last character of the text would be cut off.
        std::vsnprintf(&text[0], text.size() + 1, format, args);
    }
    va_end(args);
    return text;
}

// Item forms.
std::string Num(const char* name, DWORD v)
{
    // The cast to int makes values from 0x80000000 up print as negative numbers.
    return Format("%s=%d", name, int(v));
}
std::string Num(const char* name, DWORD v, const char* text)
{
    return Format("%s=%d (%s)", name, int(v), text);
}
// Form for a value behind a pointer: the leading asterisk marks that the pointed-to number is
// shown. A null pointer is written as such and not read. The caller works out text before this
// check runs, so a text that depends on *p needs its own null test at the call.
std::string PNum(const char* name, const DWORD* p, const char* text = nullptr)
{
    if (!p) {
        return Format("%s is NULL", name);
    }
    return text ? Format("*%s=%d (%s)", name, int(*p), text) : Format("*%s=%d", name, int(*p));
}
std::string Hex(const char* name, DWORD v, const char* text = nullptr)
{
    // %8.8X pads to eight digits, so 0x30 is written 0x00000030 and flags line up from one record
    // to the next.
    return text ? Format("%s=0x%8.8X (%s)", name, unsigned(v), text) : Format("%s=0x%8.8X", name, unsigned(v));
}
std::string PHex(const char* name, const DWORD* p, const char* text = nullptr)
{
    if (!p) {
        return Format("%s is NULL", name);
    }
    return text ? Format("*%s=0x%8.8X (%s)", name, unsigned(*p), text) : Format("*%s=0x%8.8X", name, unsigned(*p));
}
std::string Handle(DWORD h)
{
    return Hex("dwHandle", h);
}
std::string Unit(const DWORD* p)
{
    // Used for the same pointer before and after a call, so a non-null pdwUnit must already hold a
    // value when the wrapper is entered.
    return PHex("pdwUnit", p);
}
std::string PType(const char* name, const DWORD* p)
{
    if (!p) {
        return Format("%s is NULL", name);
    }
    // Unpadded hex, unlike PHex, with the type's name or "?" behind it.
    return Format("*%s=0x%X (%s)", name, unsigned(*p), Lookup(kUnitTypes, *p));
}
std::string Text(const char* name, const char* s)
{
    // The string is read up to its terminating null, with no length limit, so output buffers must
    // be terminated by the time they are traced.
    return s ? Format("%s=%s", name, s) : Format("%s is NULL", name);
}
std::string Flags(const char* name, DWORD v)
{
    return Format("%s=0x%8.8X (%s)", name, unsigned(v), BitNames(kFlags, v).c_str());
}
std::string Speed(const char* name, DWORD v)
{
    // Separates named speeds from plain ones: 0 becomes "dwSpeed=0 (PRIMOSDK_MAX)", while 16
    // becomes "dwSpeed=16" without a name.
    const char* speed = Lookup(kSpeeds, v);
    return speed[0] == '?' ? Num(name, v) : Num(name, v, speed);
}
std::string Sectors(const char* name, const DWORD* p)
{
    return PNum(name, p, "sectors");
}
// Text for an array of units that ends with kListEnd; the mark itself is not printed. A null
// pointer gives empty braces here, not the "is NULL" form of the single-value items. No more than
// 64 units are printed.
std::string UnitList(const DWORD* p)
{
    std::string text = "pdwUnits []={ ";
    bool first = true;
    for (int i = 0; p && p[i] != kListEnd && i < 64; ++i) {
        text += Format("%s0x%8.8X", first ? "" : ", ", unsigned(p[i]));
        first = false;
    }
    return text + " }";
}
// Same layout as UnitList, but each value carries its type name and the limit is kMaxTypes.
std::string TypeList(const DWORD* p)
{
    std::string text = "pdwTypes[]={ ";
    bool first = true;
    for (int i = 0; p && p[i] != kListEnd && i < kMaxTypes; ++i) {
        text += Format("%s0x%X (%s)", first ? "" : ", ", unsigned(p[i]), Lookup(kUnitTypes, p[i]));
        first = false;
    }
    return text + " }";
}
// Three lists in one array, each ended by the end mark: "-ROM={ .. }, -R={ .. }, -RW={ .. }".
std::string SpeedLists(const DWORD* p)
{
    static const char* const kNames[] = {"-ROM", "-R", "-RW"};
    std::string text;
    // Shared by the three rounds and not reset, because the lists lie one behind the other in a
    // single array. With END as the mark, {40, 48, END, 8, END, 4, END} gives "-ROM={ 40, 48 },
    // -R={ 8 }, -RW={ 4 }".
    size_t at = 0;
    for (int list = 0; list < 3; ++list) {
        text += Format("%s%s={ ", list ? ", " : "", kNames[list]);
        bool first = true;
        for (int n = 0; p && p[at] != kListEnd && n < kMaxSpeeds; ++n, ++at) {
            text += Format("%s%d", first ? "" : ", ", int(p[at]));
            first = false;
        }
        if (p) {
            // Steps over the end mark, so the next list starts at its first value. Without it,
            // each later list would meet the mark at once and print as empty. An empty list is
            // just its mark.
            ++at;
        }
        text += " }";
    }
    return text;
}
// Writes to the list itself instead of returning text, since the null case and the dump need
// different calls. The dump goes through Raw and brings its own leading ", ", so an item must
// already have been written to the list before it, as Command does.
void Bytes(TraceList& list, const char* name, const BYTE* p, DWORD length)
{
    if (!p || length == 0) {
        list.Item(Format("%s=null", name));
        return;
    }
    std::string text = Format(", %s={ ", name);
    // Caps the dump at 256 bytes, so a large data transfer does not flood the trace; a longer
    // buffer ends in ",...". The caller's length item still tells the real size.
    DWORD shown = length > 256 ? 256 : length;
    for (DWORD i = 0; i < shown; ++i) {
        text += Format("%s%2.2x", i ? ", " : "", unsigned(p[i]));
    }
    if (length > 256) {
        text += ",...";
    }
    list.Raw(text + " }");
}
std::string Result(DWORD result)
{
    return Format("Return=%d (%s)", int(result), Lookup(kResults, result));
}

// One traced call: the Enter piece, the inputs, the bound call, the result and outputs, the Exit piece.
template <typename Fn, typename In, typename Invoke, typename Out>
DWORD Traced(const char* name, bool survivesFaults, In&& in, Invoke&& invoke, Out&& out)
{
    // Declared first so that it is destroyed last: both lists are closed before the Exit piece is
    // written, also when an exception leaves the function.
    TraceScope scope(name);
    {
        // The inner block closes the input section before the engine runs, so the inputs are
        // already with the logger if the call goes wrong. It also means that in and out parameters
        // are shown with their values from before the call.
        TraceList inputs(scope);
        in(inputs);
    }
    DWORD result = kInterr;
    // Lookup and call sit in one callable so that the guard, when asked for, covers both.
    auto bindAndCall = [&] {
        TraceLogger& logger = scope.Logger();
        // The name is used twice: to choose which library should hold the entry, then to fetch the
        // address. EngineLibrary remembers the answer, so repeated calls do not search the module
        // again.
        FARPROC address = logger.LibraryFor(name).GetEntry(name);
        // Must stay between lookup and call, since this is the last point at which the address is
        // examined before it is used as a function.
        logger.CheckEntry(name, address);
        result = invoke(reinterpret_cast<Fn>(address));
    };
    if (survivesFaults) {
        if (!fw::CallGuardedAgainstFaults(bindAndCall)) {
            // Set again because invoke may have changed result before the guard reported failure.
            // The caller then sees kInterr, the same code the engine may return on its own.
            result = kInterr;
        }
    } else {
        bindAndCall();
    }
    {
        TraceList outputs(scope);
        outputs.Item(Result(result));
        // After any other result the output parameters are not read, because the engine may not
        // have filled them; the record then shows just the Return item.
        if (result == kOk) {
            out(outputs);
        }
    }
    return result;
}

// Output step for calls that give nothing back beyond their result code.
const auto kNothing = [](TraceList&) {};

} // namespace

// Gives "?" for an unknown code, never null. The text is static and belongs to the table.
const char* EngineResultName(DWORD result)
{
    return Lookup(kResults, result);
}

const char* UnitTypeName(DWORD type)
{
    return Lookup(kUnitTypes, type);
}

// For flag words that follow kFlags; erase flags would come out under the wrong names.
std::string FlagNames(DWORD flags)
{
    return BitNames(kFlags, flags);
}

namespace engine {

// Written out instead of using Traced, which lists outputs only for kOk, whereas here the release
// number comes with kCdDvdVersion or kDemoVersion. There is no input section and no fault guard.
// Callers must not take a result other than kOk for a failure without checking for those two.
DWORD PrimoSDK_Init(PDWORD pdwRelease)
{
    TraceScope scope("PrimoSDK_Init");
    FARPROC address = scope.Logger().LibraryFor("PrimoSDK_Init").GetEntry("PrimoSDK_Init");
    scope.Logger().CheckEntry("PrimoSDK_Init", address);
    DWORD result = reinterpret_cast<Init>(address)(pdwRelease);
    TraceList outputs(scope);
    outputs.Item(Result(result));
    if ((result == kCdDvdVersion || result == kDemoVersion) && pdwRelease) {
        // Unpacks the release as top byte, next byte and low 16 bits: 0x02010005 is traced as
        // "2.1.5".
        outputs.Item(Format("*pdwRelease=%d.%d.%d", int(*pdwRelease >> 24), int((*pdwRelease >> 16) & 0xFF),
                            int(*pdwRelease & 0xFFFF)));
    }
    return result;
}

// Has neither inputs nor outputs, so the record is the result alone. The outputs list is declared
// after the scope and therefore closes before the Exit piece.
DWORD PrimoSDK_End()
{
    TraceScope scope("PrimoSDK_End");
    FARPROC address = scope.Logger().LibraryFor("PrimoSDK_End").GetEntry("PrimoSDK_End");
    scope.Logger().CheckEntry("PrimoSDK_End", address);
    DWORD result = reinterpret_cast<End>(address)();
    TraceList outputs(scope);
    outputs.Item(Result(result));
    return result;
}

// The handle is traced only on kOk, as it has no meaning otherwise. The pointer is not traced as
// an input, so the caller need not initialise the value.
DWORD PrimoSDK_GetHandle(PDWORD pdwHandle)
{
    TraceScope scope("PrimoSDK_GetHandle");
    FARPROC address = scope.Logger().LibraryFor("PrimoSDK_GetHandle").GetEntry("PrimoSDK_GetHandle");
    scope.Logger().CheckEntry("PrimoSDK_GetHandle", address);
    DWORD result = reinterpret_cast<GetHandle>(address)(pdwHandle);
    TraceList outputs(scope);
    outputs.Item(Result(result));
    if (result == kOk) {
        outputs.Item(PHex("pdwHandle", pdwHandle));
    }
    return result;
}

// Like the other wrappers that pass false to Traced, this one does not turn a fault inside the
// engine into kInterr.
DWORD PrimoSDK_ReleaseHandle(DWORD dwHandle)
{
    return Traced<primosdk::ReleaseHandle>(
        "PrimoSDK_ReleaseHandle", false, [&](TraceList& l) { l.Item(Handle(dwHandle)); },
        [&](primosdk::ReleaseHandle f) { return f(dwHandle); }, kNothing);
}

// Runs under the fault guard, so a fault in the engine comes back as kInterr and not as a crash of
// the caller. The unit is traced on both sides of the call because the engine receives it by
// pointer and may change it.
DWORD PrimoSDK_UnitReady(DWORD dwHandle, PDWORD pdwUnit)
{
    return Traced<primosdk::UnitReady>(
        "PrimoSDK_UnitReady", true,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Unit(pdwUnit));
        },
        [&](primosdk::UnitReady f) { return f(dwHandle, pdwUnit); }, [&](TraceList& l) { l.Item(Unit(pdwUnit)); });
}

DWORD PrimoSDK_DiscInfo(DWORD dwHandle, PDWORD pdwUnit, PDWORD pdwMediumType, PDWORD pdwMediumFormat,
                        PDWORD pdwErasable, PDWORD pdwTracks, PDWORD pdwUsed, PDWORD pdwFree)
{
    return Traced<primosdk::DiscInfo>(
        "PrimoSDK_DiscInfo", true,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Unit(pdwUnit));
        },
        [&](primosdk::DiscInfo f) {
            return f(dwHandle, pdwUnit, pdwMediumType, pdwMediumFormat, pdwErasable, pdwTracks, pdwUsed, pdwFree);
        },
        [&](TraceList& l) {
            l.Item(Unit(pdwUnit));
            // The pointer is tested here as well as in PNum, because Lookup dereferences it while
            // the arguments are being built.
            l.Item(PNum("MediumType", pdwMediumType, pdwMediumType ? Lookup(kMediumTypes, *pdwMediumType) : ""));
            l.Item(
                PNum("MediumFormat", pdwMediumFormat, pdwMediumFormat ? Lookup(kMediumFormats, *pdwMediumFormat) : ""));
            l.Item(PNum("pdwErasable", pdwErasable, pdwErasable && *pdwErasable == 1 ? "Erasable" : "Not erasable"));
            l.Item(PNum("pdwTracks", pdwTracks));
            l.Item(Sectors("pdwUsed", pdwUsed));
            l.Item(Sectors("pdwFree", pdwFree));
        });
}

DWORD PrimoSDK_DiscInfo2(DWORD dwHandle, PDWORD pdwUnit, PDWORD pdwType, PDWORD pdwProtectedDVD, PDWORD pdwFlags,
                         PDWORD pdwType2, PDWORD pdwRFU3)
{
    return Traced<primosdk::DiscInfo2>(
        "PrimoSDK_DiscInfo2", true,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Unit(pdwUnit));
        },
        [&](primosdk::DiscInfo2 f) {
            return f(dwHandle, pdwUnit, pdwType, pdwProtectedDVD, pdwFlags, pdwType2, pdwRFU3);
        },
        [&](TraceList& l) {
            l.Item(Unit(pdwUnit));
            l.Item(PType("pdwType", pdwType));
            l.Item(PNum("pdwProtectedDVD", pdwProtectedDVD,
                        pdwProtectedDVD && *pdwProtectedDVD == 1 ? "Protected DVD" : "Not protected DVD"));
            // Only the lowest bit has a name; the full word is in the hex value.
            l.Item(PHex("pdwFlags", pdwFlags, pdwFlags && (*pdwFlags & 1) ? "PRIMOSDK_PACKETWRITTEN" : ""));
            l.Item(PType("pdwType", pdwType2));
            l.Item(PHex("pdwRFU3", pdwRFU3));
        });
}

DWORD PrimoSDK_GetDiscSpeed(DWORD dwHandle, PDWORD pdwUnit, DWORD dwRequestedSpeed100thX, PDWORD pdwGottenSpeed100thX)
{
    return Traced<primosdk::GetDiscSpeed>(
        "PrimoSDK_GetDiscSpeed", true,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Unit(pdwUnit));
            // Speeds are in hundredths of 1x: a request for 24x is passed as 2400 and traced as
            // "2400 (x 0.01)".
            l.Item(Num("dwRequestedSpeed100thX", dwRequestedSpeed100thX, "x 0.01"));
        },
        [&](primosdk::GetDiscSpeed f) { return f(dwHandle, pdwUnit, dwRequestedSpeed100thX, pdwGottenSpeed100thX); },
        [&](TraceList& l) {
            l.Item(Unit(pdwUnit));
            l.Item(PNum("pdwGottenSpeed100thX", pdwGottenSpeed100thX, "x 0.01"));
        });
}

DWORD PrimoSDK_TrackInfo(DWORD dwHandle, DWORD dwTrackNumber, PDWORD pdwSessionNumber, PDWORD pdwTrackType,
                         PDWORD pdwPreGap, PDWORD pdwStart, PDWORD pdwLength)
{
    return Traced<primosdk::TrackInfo>(
        "PrimoSDK_TrackInfo", true,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Num("dwTrackNumber", dwTrackNumber));
        },
        [&](primosdk::TrackInfo f) {
            return f(dwHandle, dwTrackNumber, pdwSessionNumber, pdwTrackType, pdwPreGap, pdwStart, pdwLength);
        },
        [&](TraceList& l) {
            l.Item(PNum("pdwSessionNumber", pdwSessionNumber));
            // The type is matched as a whole number from 0 to 2; anything else shows as "?".
            l.Item(PNum("pdwTrackType", pdwTrackType, pdwTrackType ? Lookup(kTrackTypes, *pdwTrackType) : ""));
            l.Item(Sectors("pdwPreGap", pdwPreGap));
            l.Item(PNum("pdwStart", pdwStart));
            l.Item(PNum("pdwLength", pdwLength));
        });
}

namespace {
// Shared body for entries taking a handle, a unit pointer and a flag word from kFlags. Name and Fn
// must belong to the same entry: nothing checks that they agree. Faults are not guarded here, as
// these calls act on the drive and do not merely query it.
template <typename Fn> DWORD UnitFlagsCall(const char* name, DWORD dwHandle, PDWORD pdwUnit, DWORD dwFlags)
{
    return Traced<Fn>(
        name, false,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Unit(pdwUnit));
            l.Item(Flags("dwFlags", dwFlags));
        },
        [&](Fn f) { return f(dwHandle, pdwUnit, dwFlags); }, [&](TraceList& l) { l.Item(Unit(pdwUnit)); });
}
// Shared body for entries whose only argument is the handle.
template <typename Fn> DWORD HandleCall(const char* name, DWORD dwHandle)
{
    return Traced<Fn>(
        name, false, [&](TraceList& l) { l.Item(Handle(dwHandle)); }, [&](Fn f) { return f(dwHandle); }, kNothing);
}
} // namespace

DWORD PrimoSDK_MoveMedium(DWORD dwHandle, PDWORD pdwUnit, DWORD dwFlags)
{
    return UnitFlagsCall<primosdk::MoveMedium>("PrimoSDK_MoveMedium", dwHandle, pdwUnit, dwFlags);
}

DWORD PrimoSDK_UnitAIN(DWORD dwHandle, PDWORD pdwUnit, DWORD dwFlags)
{
    return UnitFlagsCall<primosdk::UnitAIN>("PrimoSDK_UnitAIN", dwHandle, pdwUnit, dwFlags);
}

DWORD PrimoSDK_UnitLock(DWORD dwHandle, PDWORD pdwUnit, DWORD dwFlags)
{
    return UnitFlagsCall<primosdk::UnitLock>("PrimoSDK_UnitLock", dwHandle, pdwUnit, dwFlags);
}

// Has the same parameters as the UnitFlagsCall entries but does not use that helper, which would
// name the bits from kFlags and show a quick erase as PRIMOSDK_OPENTRAYEJECT.
DWORD PrimoSDK_EraseMedium(DWORD dwHandle, PDWORD pdwUnit, DWORD dwFlags)
{
    return Traced<primosdk::EraseMedium>(
        "PrimoSDK_EraseMedium", false,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Unit(pdwUnit));
            // The temporary string from BitNames lives until the end of the full statement, by
            // which time Hex has copied its text, so c_str() is valid here. Do not move the
            // pointer into a variable of its own.
            l.Item(Hex("dwFlags", dwFlags, BitNames(kEraseFlags, dwFlags).c_str()));
        },
        [&](primosdk::EraseMedium f) { return f(dwHandle, pdwUnit, dwFlags); },
        [&](TraceList& l) { l.Item(Unit(pdwUnit)); });
}

DWORD PrimoSDK_CloseImage(DWORD dwHandle)
{
    return HandleCall<primosdk::CloseImage>("PrimoSDK_CloseImage", dwHandle);
}

DWORD PrimoSDK_WriteImage(DWORD dwHandle, DWORD dwFlags, DWORD dwSpeed, PDWORD pdwSize)
{
    return Traced<primosdk::WriteImage>(
        "PrimoSDK_WriteImage", false,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Flags("dwFlags", dwFlags));
            // Speed names the special values, so a zero reads as PRIMOSDK_MAX and not as a
            // standstill.
            l.Item(Speed("dwSpeed", dwSpeed));
        },
        [&](primosdk::WriteImage f) { return f(dwHandle, dwFlags, dwSpeed, pdwSize); },
        [&](TraceList& l) { l.Item(Sectors("pdwSize", pdwSize)); });
}

DWORD PrimoSDK_CloseAudio(DWORD dwHandle)
{
    return HandleCall<primosdk::CloseAudio>("PrimoSDK_CloseAudio", dwHandle);
}

DWORD PrimoSDK_WriteAudio(DWORD dwHandle, DWORD dwFlags, DWORD dwSpeed)
{
    return Traced<primosdk::WriteAudio>(
        "PrimoSDK_WriteAudio", false,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Flags("dwFlags", dwFlags));
            l.Item(Speed("dwSpeed", dwSpeed));
        },
        [&](primosdk::WriteAudio f) { return f(dwHandle, dwFlags, dwSpeed); }, kNothing);
}

// Both asks for progress and stops a running job, depending on dwFlags. The sector counters are
// traced on kOk only, so a result such as PRIMOSDK_RUNNING leaves them out of the record, though
// the caller's pointers are still passed to the engine.
DWORD PrimoSDK_RunningStatus(DWORD dwHandle, DWORD dwFlags, PDWORD pdwCurSector, PDWORD pdwTotSector)
{
    return Traced<primosdk::RunningStatus>(
        "PrimoSDK_RunningStatus", false,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Hex("dwFlags", dwFlags, Lookup(kRunningFlags, dwFlags)));
        },
        [&](primosdk::RunningStatus f) { return f(dwHandle, dwFlags, pdwCurSector, pdwTotSector); },
        [&](TraceList& l) {
            l.Item(Sectors("pdwCurSector", pdwCurSector));
            l.Item(Sectors("pdwTotSector", pdwTotSector));
        });
}

// Unlike the other unit queries, this one runs without the fault guard.
DWORD PrimoSDK_UnitStatus(DWORD dwHandle, PDWORD pdwUnit, PDWORD pdwCommand, PDWORD pdwSense, PDWORD pdwASC,
                          PDWORD pdwASCQ)
{
    return Traced<primosdk::UnitStatus>(
        "PrimoSDK_UnitStatus", false,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Unit(pdwUnit));
        },
        [&](primosdk::UnitStatus f) { return f(dwHandle, pdwUnit, pdwCommand, pdwSense, pdwASC, pdwASCQ); },
        [&](TraceList& l) {
            l.Item(Unit(pdwUnit));
            l.Item(PHex("pdwCommand", pdwCommand));
            l.Item(PHex("pdwSense", pdwSense));
            l.Item(PHex("pdwASC", pdwASC));
            l.Item(PHex("pdwASCQ", pdwASCQ));
        });
}

DWORD PrimoSDK_UnitInfo(DWORD dwHandle, PDWORD pdwUnit, PDWORD pdwType, LPSTR szDescr, PDWORD pdwReady)
{
    return Traced<primosdk::UnitInfo>(
        "PrimoSDK_UnitInfo", true,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Unit(pdwUnit));
        },
        [&](primosdk::UnitInfo f) { return f(dwHandle, pdwUnit, pdwType, szDescr, pdwReady); },
        [&](TraceList& l) {
            l.Item(Unit(pdwUnit));
            l.Item(PType("pdwType", pdwType));
            // szDescr is a buffer filled by the engine. No size is passed with it, so the caller
            // has to provide enough room, and it is read as a terminated string after kOk.
            l.Item(Text("szDescr", szDescr));
            l.Item(PHex("pdwReady", pdwReady, pdwReady && *pdwReady ? "Ready" : "Not Ready"));
        });
}

DWORD PrimoSDK_UnitInfo2(DWORD dwHandle, PDWORD pdwUnit, PDWORD pdwTypes, PDWORD pdwClass, PDWORD pdwRFU1,
                         PDWORD pdwRFU2)
{
    return Traced<primosdk::UnitInfo2>(
        "PrimoSDK_UnitInfo2", true,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Unit(pdwUnit));
        },
        [&](primosdk::UnitInfo2 f) { return f(dwHandle, pdwUnit, pdwTypes, pdwClass, pdwRFU1, pdwRFU2); },
        [&](TraceList& l) {
            l.Item(Unit(pdwUnit));
            // pdwTypes must point to an array ended by kListEnd, not to a single value. The two
            // RFU values are passed through but not traced.
            l.Item(TypeList(pdwTypes));
            l.Item(PHex("pdwClass", pdwClass, pdwClass && *pdwClass == kXkClass ? "PRIMOSDK_XkCLASS" : ""));
        });
}

DWORD PrimoSDK_UnitSpeeds(DWORD dwHandle, PDWORD pdwUnit, PDWORD pdwCDSpeeds, PDWORD pdwDVDSpeeds,
                          PDWORD pdwCapabilities)
{
    return Traced<primosdk::UnitSpeeds>(
        "PrimoSDK_UnitSpeeds", true,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Unit(pdwUnit));
        },
        [&](primosdk::UnitSpeeds f) { return f(dwHandle, pdwUnit, pdwCDSpeeds, pdwDVDSpeeds, pdwCapabilities); },
        [&](TraceList& l) {
            l.Item(Unit(pdwUnit));
            // A bare word used as a heading: the three lists that follow belong to CD, and those
            // after "DVD" to DVD.
            l.Item("CD");
            l.Item(SpeedLists(pdwCDSpeeds));
            l.Item("DVD");
            l.Item(SpeedLists(pdwDVDSpeeds));
            // Same lifetime rule as for the erase flags: the string behind c_str() lasts until the
            // statement ends.
            l.Item(PHex("pdwCapabilities", pdwCapabilities,
                        pdwCapabilities ? BitNames(kCapabilities, *pdwCapabilities).c_str() : ""));
        });
}

DWORD PrimoSDK_UnitVxBlock(DWORD dwHandle, PDWORD pdwUnit, DWORD dwFlags, LPSTR szAppName)
{
    // The result is held in a variable, not returned at once, so that the wait can follow. The
    // Exit piece is already written by then, so the pause is not part of the traced call. It
    // depends on dwFlags being exactly kUnlock, not on the result: a failed unlock waits too, and
    // kUnlock combined with another flag does not.
    DWORD result = Traced<primosdk::UnitVxBlock>(
        "PrimoSDK_UnitVxBlock", true,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Unit(pdwUnit));
            l.Item(Flags("dwFlags", dwFlags));
            l.Item(Text("szAppName", szAppName));
        },
        [&](primosdk::UnitVxBlock f) { return f(dwHandle, pdwUnit, dwFlags, szAppName); },
        [&](TraceList& l) {
            l.Item(Unit(pdwUnit));
            l.Item(Text("szAppName", szAppName));
        });
    // The engine lets go of the medium a moment after it answers.
    if (dwFlags == kUnlock) {
        ::Sleep(200);
    }
    return result;
}

DWORD PrimoSDK_ReadGI(DWORD dwHandle, PDWORD pdwUnit, LPSTR szGIFileName, DWORD dwFlags)
{
    return Traced<primosdk::ReadGI>(
        "PrimoSDK_ReadGI", false,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Unit(pdwUnit));
            l.Item(Text("szGIFileName", szGIFileName));
            l.Item(Flags("dwFlags", dwFlags));
        },
        [&](primosdk::ReadGI f) { return f(dwHandle, pdwUnit, szGIFileName, dwFlags); },
        [&](TraceList& l) { l.Item(Unit(pdwUnit)); });
}

// Takes a list of units ended by kListEnd, where PrimoSDK_ReadGI takes a pointer to a single one.
// Passing a lone unit without the mark would make the trace, too, read past it.
DWORD PrimoSDK_WriteGI(DWORD dwHandle, PDWORD pdwUnits, LPSTR szGIFileName, DWORD dwFlags, DWORD dwSpeed)
{
    return Traced<primosdk::WriteGI>(
        "PrimoSDK_WriteGI", false,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(UnitList(pdwUnits));
            l.Item(Text("szGIFileName", szGIFileName));
            l.Item(Flags("dwFlags", dwFlags));
            l.Item(Speed("dwSpeed", dwSpeed));
        },
        [&](primosdk::WriteGI f) { return f(dwHandle, pdwUnits, szGIFileName, dwFlags, dwSpeed); },
        [&](TraceList& l) { l.Item(UnitList(pdwUnits)); });
}

DWORD PrimoSDK_NewImage(DWORD dwHandle, PDWORD pdwUnits, LPSTR szVolumeName, DWORD dwTrackToLoad, DWORD dwFlags,
                        DWORD dwSwapThreshold, LPSTR szTemp)
{
    return Traced<primosdk::NewImage>(
        "PrimoSDK_NewImage", false,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            // The list is traced again after a successful call, so the two sections show whether
            // the engine changed it.
            l.Item(UnitList(pdwUnits));
            l.Item(Text("szVolumeName", szVolumeName));
            l.Item(Num("dwTrackToLoad", dwTrackToLoad));
            l.Item(Flags("dwFlags", dwFlags));
            l.Item(Num("dwSwapThreshold", dwSwapThreshold));
            l.Item(Text("szTemp", szTemp));
        },
        [&](primosdk::NewImage f) {
            return f(dwHandle, pdwUnits, szVolumeName, dwTrackToLoad, dwFlags, dwSwapThreshold, szTemp);
        },
        [&](TraceList& l) { l.Item(UnitList(pdwUnits)); });
}

DWORD PrimoSDK_AddFolder(DWORD dwHandle, LPSTR szFolder)
{
    return Traced<primosdk::AddFolder>(
        "PrimoSDK_AddFolder", false,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Text("szFolder", szFolder));
        },
        [&](primosdk::AddFolder f) { return f(dwHandle, szFolder); }, kNothing);
}

DWORD PrimoSDK_AddFile(DWORD dwHandle, LPSTR szFileOnCD, LPSTR szSourceFile)
{
    return Traced<primosdk::AddFile>(
        "PrimoSDK_AddFile", false,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Text("szFileOnCD", szFileOnCD));
            l.Item(Text("szSourceFile", szSourceFile));
        },
        [&](primosdk::AddFile f) { return f(dwHandle, szFileOnCD, szSourceFile); }, kNothing);
}

DWORD PrimoSDK_NewAudio(DWORD dwHandle, PDWORD pdwUnits)
{
    return Traced<primosdk::NewAudio>(
        "PrimoSDK_NewAudio", false,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(UnitList(pdwUnits));
        },
        [&](primosdk::NewAudio f) { return f(dwHandle, pdwUnits); }, [&](TraceList& l) { l.Item(UnitList(pdwUnits)); });
}

// The gap is counted in sectors. pdwSize is an output and appears in the trace only after kOk.
DWORD PrimoSDK_AddAudioTrack(DWORD dwHandle, LPSTR szTrack, DWORD dwPreGap, PDWORD pdwSize)
{
    return Traced<primosdk::AddAudioTrack>(
        "PrimoSDK_AddAudioTrack", false,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Text("szTrack", szTrack));
            l.Item(Num("dwPreGap", dwPreGap, "sectors"));
        },
        [&](primosdk::AddAudioTrack f) { return f(dwHandle, szTrack, dwPreGap, pdwSize); },
        [&](TraceList& l) { l.Item(PNum("pdwSize", pdwSize)); });
}

DWORD PrimoSDK_AddCDText(DWORD dwHandle, DWORD dwFlags, LPSTR szTitle, LPSTR szPerformer, LPSTR szComposer)
{
    return Traced<primosdk::AddCDText>(
        "PrimoSDK_AddCDText", false,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Flags("dwFlags", dwFlags));
            l.Item(Text("szTitle", szTitle));
            l.Item(Text("szPerformer", szPerformer));
            l.Item(Text("szComposer", szComposer));
        },
        [&](primosdk::AddCDText f) { return f(dwHandle, dwFlags, szTitle, szPerformer, szComposer); }, kNothing);
}

DWORD PrimoSDK_AddCDTextEJ(DWORD dwHandle, DWORD dwFlags, LPSTR szTitleE, LPSTR szPerformerE, LPSTR szComposerE,
                           LPSTR szTitleJ, LPSTR szPerformerJ, LPSTR szComposerJ)
{
    return Traced<primosdk::AddCDTextEJ>(
        "PrimoSDK_AddCDTextEJ", false,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Flags("dwFlags", dwFlags));
            l.Item(Text("szTitleE", szTitleE));
            l.Item(Text("szPerformerE", szPerformerE));
            l.Item(Text("szComposerE", szComposerE));
            l.Item(Text("szTitleJ", szTitleJ));
            l.Item(Text("szPerformerJ", szPerformerJ));
            l.Item(Text("szComposerJ", szComposerJ));
        },
        [&](primosdk::AddCDTextEJ f) {
            return f(dwHandle, dwFlags, szTitleE, szPerformerE, szComposerE, szTitleJ, szPerformerJ, szComposerJ);
        },
        kNothing);
}

// The unit is traced as an input only; the output section holds just the size in sectors.
DWORD PrimoSDK_ExtractAudioTrack(DWORD dwHandle, PDWORD pdwUnit, DWORD dwNum, LPSTR szWaveFile, PDWORD pdwSize)
{
    return Traced<primosdk::ExtractAudioTrack>(
        "PrimoSDK_ExtractAudioTrack", false,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Unit(pdwUnit));
            l.Item(Num("dwNum", dwNum));
            l.Item(Text("szWaveFile", szWaveFile));
        },
        [&](primosdk::ExtractAudioTrack f) { return f(dwHandle, pdwUnit, dwNum, szWaveFile, pdwSize); },
        [&](TraceList& l) { l.Item(Sectors("pdwSize", pdwSize)); });
}

// Sends a raw command block to the unit, under the fault guard. dwCmdLen and dwDataLen must match
// the buffers, since both the engine and the trace rely on them.
DWORD PrimoSDK_Command(DWORD dwHandle, PDWORD pdwUnit, DWORD dwCmdLen, LPBYTE pCmd, DWORD dwDataLen, LPBYTE pData,
                       DWORD dwFlag, DWORD dwTimeOut, PDWORD pdwSense, PDWORD pdwASC, PDWORD pdwASCQ)
{
    return Traced<primosdk::Command>(
        "PrimoSDK_Command", true,
        [&](TraceList& l) {
            l.Item(Handle(dwHandle));
            l.Item(Unit(pdwUnit));
            l.Item(Num("dwCmdLen", dwCmdLen));
            Bytes(l, "pCmd", pCmd, dwCmdLen);
            l.Item(Num("dwDataLen", dwDataLen));
            // The data is dumped before the call only if it travels to the unit. For a read, the
            // buffer holds nothing of interest yet and is dumped among the outputs instead; a
            // transfer in both directions appears in both sections.
            if (dwFlag & kDataOut) {
                Bytes(l, "pData", pData, dwDataLen);
            }
            // The number shown is the whole flag word, while the name comes from its two lowest
            // bits, so other bits do not turn the name into "?".
            l.Item(Num("dwFlag", dwFlag, Lookup(kDirections, dwFlag & 3)));
            l.Item(Num("dwTimeOut", dwTimeOut, "[msec]"));
        },
        [&](primosdk::Command f) {
            return f(dwHandle, pdwUnit, dwCmdLen, pCmd, dwDataLen, pData, dwFlag, dwTimeOut, pdwSense, pdwASC, pdwASCQ);
        },
        [&](TraceList& l) {
            l.Item(Unit(pdwUnit));
            if (dwFlag & kDataIn) {
                Bytes(l, "pData", pData, dwDataLen);
            }
            l.Item(PHex("pdwSense", pdwSense));
            l.Item(PHex("pdwASC", pdwASC));
            l.Item(PHex("pdwASCQ", pdwASCQ));
        });
}

namespace {
// Counterpart of Traced for the two lock helpers, which return a BOOL and not an engine code, so
// the result table and the kOk test do not apply. The call is made without the fault guard.
template <typename Fn> BOOL HelperCall(const char* name, BOOL bLock, char chDriveLetter, const char* pszAppName)
{
    TraceScope scope(name);
    // Adding 0x20 turns an upper-case ASCII letter into lower case: 'D' (0x44) becomes 'd' (0x64).
    // The caller must pass upper case, as a letter already in lower case would be shifted out of
    // the alphabet. The null behind it lets Text print the letter as a string.
    const char letter[2] = {char(chDriveLetter + 0x20), 0};
    {
        TraceList inputs(scope);
        inputs.Item(Format("bLock=%s", bLock ? "TRUE" : "FALSE"));
        inputs.Item(Text("chDriveLetter", letter));
        inputs.Item(Text("pszAppName", pszAppName));
    }
    FARPROC address = scope.Logger().LibraryFor(name).GetEntry(name);
    scope.Logger().CheckEntry(name, address);
    // The helper receives the lower-case letter, the same one that the trace shows.
    BOOL result = reinterpret_cast<Fn>(address)(bLock, letter[0], pszAppName);
    TraceList outputs(scope);
    outputs.Item(Format("bResult=%s", result ? "TRUE" : "FALSE"));
    return result;
}
} // namespace

BOOL LockUnlockCd(BOOL bLock, char chDriveLetter, const char* pszAppName)
{
    // The primosdk:: prefix is needed: inside this namespace the bare name finds the wrapper
    // itself and not the function-pointer type.
    return HelperCall<primosdk::LockUnlockCd>("LockUnlockCd", bLock, chDriveLetter, pszAppName);
}

BOOL XpWriteBlock(BOOL bLock, char chDriveLetter, const char* pszAppName)
{
    return HelperCall<primosdk::XpWriteBlock>("XpWriteBlock", bLock, chDriveLetter, pszAppName);
}

} // namespace engine
} // namespace cdwriter
