/*
 * Carries result codes across exceptions and translates packed engine results. Throw wraps a code
 * and HresultOfException takes it out again; neither calls HresultFromEngineResult, so a packed
 * engine result passes through them untranslated.
 */
#include "CdResults.h"

#include <cstring>
#include <new>

namespace cdres {

Hr HresultFromEngineResult(Hr hr)
{
    if (!IsEngineResultHresult(hr)) {
        return hr;
    }
    // The low word is the engine's result: 0x81000008 gives 8 and becomes kCdrNoSpace. Results 10
    // and 24 become kCdrRunning and kCdrUserAbort, which are positive, so a FAILED test does not
    // catch them.
    switch (hr & 0xFFFF) {
    case 0:
    case 1025:
    case 1028:
        return kOk;
    case 1:
        return kCdrCmdSequence;
    case 2:
        return kCdrNoAspi;
    case 3:
        return kFail;
    case 4:
        return kInvalidArg;
    case 6:
        return kCdrAlreadyExist;
    case 7:
        return kCdrNotReadable;
    case 8:
        return kCdrNoSpace;
    case 9:
        return kCdrInvalidMedium;
    case 10:
        return kCdrRunning;
    case 11:
        return kCdrBur;
    case 12:
        return kCdrScsiError;
    case 13:
        return kCdrUnitError;
    case 14:
        return kCdrNotReady;
    case 16:
        return kCdrInvalidSource;
    case 17:
        return kCdrIncompatible;
    case 18:
        return kCdrFileError;
    case 24:
        return kCdrUserAbort;
    case 25:
        return kHandle;
    case 26:
        return kCdrBadUnit;
    case 27:
        return kCdrErrorLoading;
    case 29:
        return kCdrNoAinControl;
    case 30:
        return kCdrReadError;
    case 31:
        return kCdrWriteError;
    case 32:
        return kCdrTmpOverflow;
    case 33:
        return kFail;
    case 34:
        return kCdrFileTooLarge;
    default:
        return kUnexpected;
    }
}

void Throw(Hr hr)
{
    throw CCommonException(hr);
}

Hr HresultOfException(const std::exception& e)
{
    if (const auto* common = dynamic_cast<const CCommonException*>(&e)) {
        return common->Result();
    }
    // The type test is needed as well as the text, since a library may word bad_alloc's message
    // differently, for example "std::bad_alloc".
    if (std::strcmp(e.what(), "bad allocation") == 0 || dynamic_cast<const std::bad_alloc*>(&e)) {
        return kOutOfMemory;
    }
    return kFail;
}

} // namespace cdres
