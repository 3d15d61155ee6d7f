/*
 * Tries each listed file once and then empties the list, so a path that still cannot be deleted is
 * dropped.
 */
#include "DeferredDelete.h"

#include "framework/Trace.h"

#include <windows.h>

fw::CStringList& DeferredDeleteList()
{
    static fw::CStringList list(10);
    return list;
}

void DeleteDeferredFiles()
{
    for (const auto& path : DeferredDeleteList()) {
        fw::TraceIfFalse(::DeleteFileW(path.c_str()), L"files", L"deleting " + path);
    }
    DeferredDeleteList().RemoveAll();
}
