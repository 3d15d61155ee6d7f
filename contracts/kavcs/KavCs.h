#pragma once
// The media framework's plug-in contract, for every user: the typed interfaces (from KavCsContract.idl),
// the untyped ones with the framework's classes, the values that cross the boundary and the plug-in export.
// Link kavcs_contract for the identifiers.
#include "KavCsContract.h"
#include "KavCsInterfaces.h"
#include "KavCsConstants.h"
#include "KavCsPlugin.h"
