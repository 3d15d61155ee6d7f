#include "DeferredDelete.h"

#include <windows.h>

fw::CStringList& DeferredDeleteList()
{
    static fw::CStringList list(10);
    return list;
}

void DeleteDeferredFiles()
{
    for (const auto& path : DeferredDeleteList()) {
        ::DeleteFileW(path.c_str());
    }
    DeferredDeleteList().RemoveAll();
}
