/*
 * Registers the message by name during static initialisation, before main runs.
 */
#include "CommonMessage.h"

const UINT g_commonMessage = ::RegisterWindowMessageW(L"OrvelCommonMessage0504190");
