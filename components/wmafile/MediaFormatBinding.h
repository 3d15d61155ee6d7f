#pragma once
// The media format library's two creation functions, bound once per process: the system's wmvcore.dll from
// the system folder, then, when DAYTIDE_WMFORMAT_STANDIN names a library beside this component (a file name
// only), whatever that library puts in place of the entries that do not work here.
#include "contracts/wmformat/WmFormat.h"

const MediaFormatCalls& MediaFormat();
