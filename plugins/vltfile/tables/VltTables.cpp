/*
 * Turns identifiers, types and codes of one vocabulary into those of the other by linear search
 * over constant tables. Property rows are written in short form and finished once, on first use,
 * when converters left open are derived from the two value types; the row lookups then hand out
 * pointers into that one table. The code translations search pair arrays or loop over their own,
 * and differ in what a code without a row gives: a default, the input itself, null or false.
 * Nothing here changes once the property table is built.
 */
#include "VltTables.h"

#include <algorithm>
#include <iterator>

namespace vlttables {

namespace {

// Invalid doubles as the marker, so a row cannot ask for Invalid by name: it would be derived like
// the others.
constexpr Converter kDerive = Converter::Invalid; // marks a row that takes the derived rule

struct RowSpec {
    std::int32_t frameworkId;
    std::uint16_t frameworkType;
    std::int32_t handlerId;
    std::uint16_t handlerType;
    Converter toHandler;
    Converter toFramework;
};

// The table as written: a row without named converters is finished by DerivedConverter.
constexpr RowSpec kSpecs[] = {
    {-3, kVtBstr, 4615, kVtBstr, kDerive, kDerive},
    {304, kVtDate, 5121, kVtDate, kDerive, kDerive},
    {305, kVtDate, 5122, kVtDate, kDerive, kDerive},
    {500, kVtBstr, 4677, kVtBstr, kDerive, kDerive},
    {400, kVtI8, 4356, kVtI4, kDerive, kDerive},
    {107, kVtI4, 4353, kVtI4, Converter::FormatOut, Converter::FormatIn},
    {108, kVtI4, 4354, kVtI4, Converter::CodecOut, Converter::CodecIn},
    {401, kVtI8, 4378, kVtI4, kDerive, kDerive},
    {110, kVtI4, 4355, kVtI4, kDerive, kDerive},
    {113, kVtI4, 4370, kVtI4, kDerive, kDerive},
    {114, kVtI4, 4368, kVtI4, kDerive, kDerive},
    {130, kVtI4, 4364, kVtI4, kDerive, kDerive},
    {211, kVtBstr, 4656, kVtBstr, kDerive, kDerive},
    {212, kVtBstr, 4616, kVtBstr, kDerive, kDerive},
    {214, kVtBstr, 4624, kVtBstr, kDerive, kDerive},
    {218, kVtBstr, 4617, kVtBstr, kDerive, kDerive},
    {219, kVtBstr, 4658, kVtBstr, kDerive, kDerive},
    {220, kVtBstr, 4618, kVtBstr, kDerive, kDerive},
    {503, kVtBstr, 4619, kVtBstr, kDerive, kDerive},
    {11182, kVtUnknown, 4647, kVtUnknown, Converter::PictureOut, Converter::PictureIn},
    {226, kVtBstr, 4610, kVtBstr, kDerive, kDerive},
    {227, kVtBstr, 4611, kVtBstr, kDerive, kDerive},
    {145, kVtI4, 4362, kVtI4, kDerive, kDerive},
    {11134, kVtI4, 4361, kVtI4, kDerive, kDerive},
    {309, kVtDate, 5123, kVtDate, kDerive, kDerive},
    {11184, kVtUnknown, 4640, kVtUnknown, Converter::PictureOut, Converter::PictureIn},
    {11185, kVtUnknown, 4643, kVtUnknown, Converter::PictureOut, Converter::PictureIn},
    {11186, kVtUnknown, 4644, kVtUnknown, Converter::PictureOut, Converter::PictureIn},
    {511, kVtBstr, 4646, kVtBstr, kDerive, kDerive},
    {512, kVtBstr, 5385, kVtBstr, kDerive, kDerive},
    {513, kVtBstr, 5426, kVtBstr, kDerive, kDerive},
    {514, kVtBstr, 5386, kVtBstr, kDerive, kDerive},
    {216, kVtBstr, 4620, kVtBstr, kDerive, kDerive},
    {221, kVtBstr, 4614, kVtBstr, kDerive, kDerive},
    {129, kVtI4, 4357, kVtI4, kDerive, kDerive},
};
constexpr std::size_t kRowCount = std::size(kSpecs);

struct Table {
    PropertyRow rows[kRowCount];
    Table()
    {
        for (std::size_t i = 0; i < kRowCount; ++i) {
            const RowSpec& s = kSpecs[i];
            // Each direction is derived on its own, with the types swapped. Row 400 (I8 against
            // I4) gets Narrow toward the handler and Widen toward the framework. Row 107 keeps
            // FormatOut and FormatIn, although its two I4 types would derive to Copy.
            rows[i] = {s.frameworkId,
                       s.frameworkType,
                       s.handlerId,
                       s.handlerType,
                       s.toHandler == kDerive ? DerivedConverter(s.frameworkType, s.handlerType) : s.toHandler,
                       s.toFramework == kDerive ? DerivedConverter(s.handlerType, s.frameworkType) : s.toFramework};
        }
    }
};

// The static is built on the first call, once even when threads race for it, so row pointers
// handed out stay valid while the process runs.
const Table& TheTable()
{
    static const Table table;
    return table;
}

// Which side a stands for depends on the array: the framework in kFormatOut, kCodecs and
// kPictureIds, the handler in kFormatIn, kStates and kEvents. Check that before choosing FindA or
// FindB.
struct CodePair {
    std::int32_t a;
    std::int32_t b;
};

// Framework -> handler; 257 and every code without a row go to 1.
constexpr CodePair kFormatOut[] = {{256, 256},    {258, 2},      {259, 3},      {260, 4},      {261, 5},
                                   {262, 6},      {263, 0x1001}, {264, 0x1002}, {265, 0x2001}, {266, 0x2002},
                                   {267, 0x2003}, {268, 0x2004}, {272, 9}};
// Handler -> framework; every code without a row goes to 0.
constexpr CodePair kFormatIn[] = {{0, 256},      {1, 257},      {2, 258},      {3, 259},      {4, 260},
                                  {5, 261},      {6, 262},      {9, 272},      {0x1001, 263}, {0x1002, 264},
                                  {0x2001, 265}, {0x2002, 266}, {0x2003, 267}, {0x2004, 268}};
// Framework <-> handler, both ways; 256 to 268 are 1 to 13.
constexpr CodePair kCodecs[] = {{269, 14}, {270, 16}, {271, 17}, {272, 18}, {273, 19}, {277, 21}, {278, 22}, {279, 23}};

constexpr CodePair kStates[] = {{2, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}, {13, 7}, {14, 8}, {11, 9}};
constexpr CodePair kEvents[] = {{1, 5}, {19, 6}, {20, 7}, {8, 8}, {9, 9}, {12, 10}};

// A numbering apart from the property rows: 500 is 8704 here but 4677 as a property, and 107 is
// 8705 here but 4353 there.
constexpr CodePair kPictureIds[] = {{500, 8704}, {107, 8705}, {209, 8706}, {11188, 8707}};

constexpr ImageType kImageTypes[] = {{0x200, L"image/jpeg"},
                                     {0x201, L"image/gif"},
                                     {0x203, L"image/bmp"},
                                     {0x204, L"image/png"},
                                     {0x205, L"image/tiff"}};

// Unsigned, unlike CodePair: a code such as 0x80040A05 exceeds INT32_MAX and could not be written
// into a signed member in braces.
struct ErrorPair {
    std::uint32_t handler;
    std::uint32_t framework;
};
// No code of the framework column appears in the handler column or in the range below, so
// translating an HRESULT twice gives the same as once. Keep this so when adding a row.
constexpr ErrorPair kErrors[] = {
    {0x80040A05u, 0x80040400u}, {0x8004040Fu, 0x80040401u}, {0x80040412u, 0x80040402u}, {0x8004040Eu, 0x80040403u},
    {0x80040A08u, 0x80040404u}, {0x80040413u, 0x80040405u}, {0x80040A04u, 0x80040408u}, {0x80040A09u, 0x80040409u},
    {0x80040814u, 0x8004040Au}, {0x80040815u, 0x8004040Bu}, {0x80040A02u, 0x80041400u}, {0x8004090Au, 0x80041401u},
};
// 0x80040802 to 0x80040813 all go to one code.
constexpr std::uint32_t kErrorRangeFirst = 0x80040802u;
// Inclusive: the next code, 0x80040814, has its own row and goes to 0x8004040A.
constexpr std::uint32_t kErrorRangeLast = 0x80040813u;
constexpr std::uint32_t kErrorRangeCode = 0x8004040Bu;

// Every status listed here has the kStatusRefused bit set. A row without it would be found by
// TranslateStatus but never through TranslateResult.
constexpr ErrorPair kStatuses[] = {{0x9003u, 0x80040403u},
                                   {0xD003u, 0x80040403u},
                                   {0xA005u, 0x80041400u},
                                   {0xE005u, 0x80041400u},
                                   {0xE006u, 0x80040402u}};

// The first match wins, so a second row with the same code in the searched column would never be
// found. The result points into the array itself.
template <typename Pair, std::size_t N> const Pair* FindA(const Pair (&pairs)[N], std::int32_t a)
{
    auto it = std::find_if(std::begin(pairs), std::end(pairs), [a](const Pair& p) { return p.a == a; });
    return it == std::end(pairs) ? nullptr : it;
}

template <typename Pair, std::size_t N> const Pair* FindB(const Pair (&pairs)[N], std::int32_t b)
{
    auto it = std::find_if(std::begin(pairs), std::end(pairs), [b](const Pair& p) { return p.b == b; });
    return it == std::end(pairs) ? nullptr : it;
}

} // namespace

const PropertyRow* Rows(std::size_t* count)
{
    *count = kRowCount;
    return TheTable().rows;
}

const PropertyRow* RowByFrameworkId(std::int32_t id)
{
    for (const PropertyRow& row : TheTable().rows) {
        if (row.frameworkId == id) {
            return &row;
        }
    }
    return nullptr;
}

// Handler identifiers are unique in the table, which makes this the exact inverse of
// RowByFrameworkId.
const PropertyRow* RowByHandlerId(std::int32_t handlerId)
{
    for (const PropertyRow& row : TheTable().rows) {
        if (row.handlerId == handlerId) {
            return &row;
        }
    }
    return nullptr;
}

Converter DerivedConverter(std::uint16_t fromType, std::uint16_t toType)
{
    if (fromType == toType) {
        return Converter::Copy;
    }
    if (fromType == kVtI8 && toType == kVtI4) {
        return Converter::Narrow;
    }
    if (fromType == kVtI4 && toType == kVtI8) {
        return Converter::Widen;
    }
    return Converter::Invalid;
}

// The bounds are tested before the cast, and *out stays untouched on refusal: 2147483647 passes,
// while 2147483648 is refused instead of wrapping to a negative number.
bool Narrow(std::int64_t value, std::int32_t* out)
{
    if (value < INT32_MIN || value > INT32_MAX) {
        return false;
    }
    *out = static_cast<std::int32_t>(value);
    return true;
}

// Unknown codes do not survive a round trip: 300 has no row and goes out as 1, which
// FormatToFramework brings back as 257.
std::int32_t FormatToHandler(std::int32_t code)
{
    const CodePair* pair = FindA(kFormatOut, code);
    return pair ? pair->b : 1;
}

// A result of 0 means no row, since no row yields it. An input of 0 does have one and gives 256.
std::int32_t FormatToFramework(std::int32_t code)
{
    const CodePair* pair = FindA(kFormatIn, code);
    return pair ? pair->b : 0;
}

std::int32_t CodecToHandler(std::int32_t code)
{
    // This run is a plain shift: 256 gives 1 and 268 gives 13. From 269 on the steps are uneven
    // (269 is 14, 270 is 16), so those codes need pairs; one without a pair, such as 274, gives 0.
    if (code >= 256 && code <= 268) {
        return code - 255;
    }
    const CodePair* pair = FindA(kCodecs, code);
    return pair ? pair->b : 0;
}

std::int32_t CodecToFramework(std::int32_t code)
{
    // Undoes the shift of CodecToHandler. Handler codes in the gaps of the pairs, such as 15 and
    // 20, give 0.
    if (code >= 1 && code <= 13) {
        return code + 255;
    }
    const CodePair* pair = FindB(kCodecs, code);
    return pair ? pair->a : 0;
}

std::uint32_t TranslateError(std::uint32_t hr)
{
    if (hr >= kErrorRangeFirst && hr <= kErrorRangeLast) {
        return kErrorRangeCode;
    }
    for (const ErrorPair& pair : kErrors) {
        if (pair.handler == hr) {
            return pair.framework;
        }
    }
    // Success codes and unlisted failures pass through unchanged.
    return hr;
}

std::uint32_t TranslateStatus(std::uint32_t status)
{
    for (const ErrorPair& pair : kStatuses) {
        if (pair.handler == status) {
            return pair.framework;
        }
    }
    // Without a row only the refusal bit counts: 0x8001 gives kEFail, 0x4003 gives kSOk.
    return (status & kStatusRefused) ? kEFail : kSOk;
}

std::uint32_t TranslateResult(std::uint32_t hr, std::uint32_t status)
{
    // A refusing status outranks the HRESULT, even a successful one: hr 0 with status 0xE006 gives
    // 0x80040402. Without that bit the status is dropped and hr alone decides.
    if (status & kStatusRefused) {
        return TranslateStatus(status);
    }
    return TranslateError(hr);
}

// Writes 0 when there is no row, whereas PictureIdToFramework leaves its output as it was.
bool PictureIdToHandler(std::int32_t id, std::int32_t* handlerId)
{
    const CodePair* pair = FindA(kPictureIds, id);
    *handlerId = pair ? pair->b : 0;
    return pair != nullptr;
}

bool PictureIdToFramework(std::int32_t handlerId, std::int32_t* id)
{
    const CodePair* pair = FindB(kPictureIds, handlerId);
    if (pair) {
        *id = pair->a;
    }
    return pair != nullptr;
}

const ImageType* ImageTypes(std::size_t* count)
{
    *count = std::size(kImageTypes);
    return kImageTypes;
}

// The codes have a gap: 0x202 gives null, as kUnknownImageCode does. The text is a literal, not to
// be freed.
const wchar_t* MimeOfImageCode(std::int32_t code)
{
    for (const ImageType& type : kImageTypes) {
        if (type.code == code) {
            return type.mime;
        }
    }
    return nullptr;
}

// States without a row, such as 8, return false and leave *frameworkState unwritten, so test the
// result before using it.
bool HandlerStateToFramework(std::int32_t state, std::int32_t* frameworkState)
{
    const CodePair* pair = FindA(kStates, state);
    if (pair) {
        *frameworkState = pair->b;
    }
    return pair != nullptr;
}

bool HandlerEventToFramework(std::int32_t event, std::int32_t* frameworkEvent)
{
    const CodePair* pair = FindA(kEvents, event);
    if (pair) {
        *frameworkEvent = pair->b;
    }
    return pair != nullptr;
}

} // namespace vlttables
