#pragma once
#include "framework/StringList.h"

// Files whose deletion failed while they were in use; deleted once the main window has closed.
fw::CStringList& DeferredDeleteList();
void DeleteDeferredFiles();
