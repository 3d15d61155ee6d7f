#pragma once
// The CD writer components' result codes, their exception and the translation of engine results. Pure code
// (no Windows headers), so that it also builds natively.
#include <cstdint>
#include <exception>

namespace cdres {

using Hr = std::int32_t;

constexpr Hr kOk = 0;
constexpr Hr kFalse = 1;
constexpr Hr kNotImpl = static_cast<Hr>(0x80004001);
constexpr Hr kPointer = static_cast<Hr>(0x80004003);
constexpr Hr kFail = static_cast<Hr>(0x80004005);
constexpr Hr kUnexpected = static_cast<Hr>(0x8000FFFF);
constexpr Hr kOutOfMemory = static_cast<Hr>(0x8007000E);
constexpr Hr kInvalidArg = static_cast<Hr>(0x80070057);
constexpr Hr kHandle = static_cast<Hr>(0x80070006);

// The data writer's codes.
constexpr Hr kCdrUnsupported = static_cast<Hr>(0x8004C000);
constexpr Hr kCdrFileError = static_cast<Hr>(0x8004C001);
constexpr Hr kCdrNotReadable = static_cast<Hr>(0x8004C002);
constexpr Hr kCdrAlreadyExist = static_cast<Hr>(0x8004C003);
constexpr Hr kCdrFileTooLarge = static_cast<Hr>(0x8004C004);
constexpr Hr kCdrCmdSequence = static_cast<Hr>(0x8004C006);
constexpr Hr kCdrNoAspi = static_cast<Hr>(0x8004C007);
constexpr Hr kCdrScsiError = static_cast<Hr>(0x8004C008);
constexpr Hr kCdrUnitError = static_cast<Hr>(0x8004C009);
constexpr Hr kCdrNotReady = static_cast<Hr>(0x8004C00A);
constexpr Hr kCdrBadUnit = static_cast<Hr>(0x8004C00B);
constexpr Hr kCdrInvalidMedium = static_cast<Hr>(0x8004C00D);
constexpr Hr kCdrIncompatible = static_cast<Hr>(0x8004C00E);
constexpr Hr kCdrErrorLoading = static_cast<Hr>(0x8004C010);
constexpr Hr kCdrReadError = static_cast<Hr>(0x8004C011);
constexpr Hr kCdrWriteError = static_cast<Hr>(0x8004C012);
constexpr Hr kCdrNoAinControl = static_cast<Hr>(0x8004C013);
constexpr Hr kCdrInvalidSource = static_cast<Hr>(0x8004C014);
constexpr Hr kCdrTmpOverflow = static_cast<Hr>(0x8004C015);
constexpr Hr kCdrNoSpace = static_cast<Hr>(0x8004C016);
constexpr Hr kCdrBur = static_cast<Hr>(0x8004C017);
constexpr Hr kCdrRunning = 0x0004C001;
constexpr Hr kCdrPreparing = 0x0004C002;
constexpr Hr kCdrUserAbort = 0x0004C003;

// The writer interfaces' and the facade's codes.
constexpr Hr kCdwCompleted = 0x00042001;
constexpr Hr kCdwRunning = 0x00042002;
constexpr Hr kCdwAborted = 0x00042003;
constexpr Hr kCdwAlreadyLocked = 0x00042004;
constexpr Hr kCdwDeviceError = static_cast<Hr>(0x80042004);
constexpr Hr kCdwWriteFailed = static_cast<Hr>(0x80042005);
constexpr Hr kCdwBadFile = static_cast<Hr>(0x80042006);
constexpr Hr kCdwImagePath = static_cast<Hr>(0x80042007);
constexpr Hr kCdwImageFile = static_cast<Hr>(0x80042008);
constexpr Hr kCdwFileError = static_cast<Hr>(0x8004200A);

// The CD-TEXT component's codes.
constexpr Hr kCddBadDrive = static_cast<Hr>(0x80040201);
constexpr Hr kCddNotOpen = static_cast<Hr>(0x80040202);
constexpr Hr kCddNoCdText = static_cast<Hr>(0x80040204);
constexpr Hr kCddSNoCdText = 0x00040201;

// A failed engine call inside the writer: severity set, facility 0x100, the engine's result in the low word.
constexpr Hr EngineResultHresult(std::uint32_t result)
{
    return static_cast<Hr>(0x81000000u | (result & 0xFFFFu));
}
constexpr bool IsEngineResultHresult(Hr hr)
{
    return (static_cast<std::uint32_t>(hr) & 0x1FFF0000u) == 0x01000000u;
}
// A negative engine-result HRESULT's engine result.
constexpr std::uint32_t EngineResultOf(Hr hr)
{
    return static_cast<std::uint32_t>(hr) & 0xFFFFu;
}

// The engine-result HRESULT translated into the data writer's codes; any other HRESULT unchanged.
Hr HresultFromEngineResult(Hr hr);

// The one exception of the writer components: it carries an HRESULT.
class CCommonException : public std::exception {
public:
    explicit CCommonException(Hr hr) : m_hr(hr) {}
    const char* what() const noexcept override { return "CCommonException"; }
    Hr Result() const { return m_hr; }

private:
    Hr m_hr;
};

// Throws a CCommonException carrying `hr`.
[[noreturn]] void Throw(Hr hr);

// The carried HRESULT of a CCommonException, E_OUTOFMEMORY for "bad allocation", E_FAIL otherwise.
Hr HresultOfException(const std::exception& e);

} // namespace cdres
