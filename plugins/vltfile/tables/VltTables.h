#pragma once
// The fixed tables between the media framework's vocabulary and the protected-audio handlers': property
// rows with their converters, file-format and codec codes, error and status codes, picture identifiers
// and image types, player states and events. Portable: no Windows header, so that it also builds natively.
#include <cstddef>
#include <cstdint>

namespace vlttables {

// VARIANT type codes, as the platform numbers them.
enum : std::uint16_t {
    kVtEmpty = 0,
    kVtI4 = 3,
    kVtDate = 7,
    kVtBstr = 8,
    kVtUnknown = 13,
    kVtI8 = 20,
};

enum class Converter : std::uint8_t {
    Copy,
    Narrow, // I8 to I4, only when the value fits
    Widen,  // I4 to I8, sign-extended
    FormatOut,
    FormatIn,
    CodecOut,
    CodecIn,
    PictureOut, // a framework picture shown to the handler
    PictureIn,  // a handler picture shown to the framework
    Invalid,    // a pair of types no converter joins
};

struct PropertyRow {
    std::int32_t frameworkId;
    std::uint16_t frameworkType;
    std::int32_t handlerId;
    std::uint16_t handlerType;
    Converter toHandler;
    Converter toFramework;
};

// The 35 rows in table order; null when the identifier has none.
const PropertyRow* Rows(std::size_t* count);
const PropertyRow* RowByFrameworkId(std::int32_t id);
const PropertyRow* RowByHandlerId(std::int32_t handlerId);

// The rule a row without named converters follows: equal types copy, I8 against I4 narrows toward the I4
// side and widens toward the I8 side, anything else is Invalid.
Converter DerivedConverter(std::uint16_t fromType, std::uint16_t toType);

// False when the value does not fit in 32 bits.
bool Narrow(std::int64_t value, std::int32_t* out);

// File format (107 / 4353) and codec (108 / 4354) codes.
std::int32_t FormatToHandler(std::int32_t code);
std::int32_t FormatToFramework(std::int32_t code);
std::int32_t CodecToHandler(std::int32_t code);
std::int32_t CodecToFramework(std::int32_t code);

// Codes as 32-bit patterns of HRESULTs.
std::uint32_t TranslateError(std::uint32_t hr);
std::uint32_t TranslateStatus(std::uint32_t status);
std::uint32_t TranslateResult(std::uint32_t hr, std::uint32_t status);

constexpr std::uint32_t kSOk = 0;
constexpr std::uint32_t kEFail = 0x80004005u;
constexpr std::uint32_t kStatusRefused = 0x8000u;

// Picture identifiers: framework 500, 107, 209, 11188 against handler 8704 to 8707.
bool PictureIdToHandler(std::int32_t id, std::int32_t* handlerId);
bool PictureIdToFramework(std::int32_t handlerId, std::int32_t* id);
constexpr std::int32_t kPictureMimeId = 107;
constexpr std::int32_t kPictureMimeHandlerId = 8705;

struct ImageType {
    std::int32_t code;
    const wchar_t* mime;
};
// The five image types in code order.
const ImageType* ImageTypes(std::size_t* count);
// Null for a code without a row.
const wchar_t* MimeOfImageCode(std::int32_t code);
// What a MIME text that matches no row gives.
constexpr std::int32_t kUnknownImageCode = 1;

bool HandlerStateToFramework(std::int32_t state, std::int32_t* frameworkState);
bool HandlerEventToFramework(std::int32_t event, std::int32_t* frameworkEvent);

} // namespace vlttables
