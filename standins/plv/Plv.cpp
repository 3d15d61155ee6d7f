#define PLV_BUILD
#include "contracts/plv/Plv.h"
#include "PlvStandin.h"

#include "standins/common/StandinLog.h"
#include "framework/LogLine.h"

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

using standin::EnvValue;

void Log(const std::wstring& line)
{
    standin::AppendLogLine(plvstandin::kLogVariable, line);
}

int g_luna = -1;

} // namespace

namespace PalvoAPI {
bool EnableLuna(bool on)
{
    if (g_luna < 0) {
        g_luna = EnvValue(plvstandin::kLunaVariable) == L"0" ? 0 : 1;
    }
    bool previous = g_luna == 1;
    g_luna = on ? 1 : 0;
    Log(std::wstring(L"EnableLuna\t") + (on ? L"1" : L"0") + L"\t" + (previous ? L"1" : L"0"));
    return previous;
}
HINSTANCE ResourceModule()
{
    HMODULE self = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&ResourceModule), &self);
    return self;
}

void MessageBoxOpened(HWND box, UINT answerMessage, const wchar_t* text, const wchar_t* caption, UINT type)
{
    wchar_t typeText[16];
    swprintf(typeText, 16, L"0x%X", type);
    Log(L"MessageBoxDialog\t" + fw::EscapeLogField(caption ? caption : L"") + L"\t" + typeText + L"\t" +
        fw::EscapeLogField(text ? text : L""));
    std::wstring answer = EnvValue(plvstandin::kAnswerVariable);
    if (!answer.empty()) {
        ::PostMessageW(box, answerMessage, WPARAM(_wtoi(answer.c_str())), 0);
    }
}
} // namespace PalvoAPI

int PalvoMessageBox(const wchar_t* text, const wchar_t* caption, UINT type, HWND owner)
{
    wchar_t typeText[16];
    swprintf(typeText, 16, L"0x%X", type);
    Log(L"PalvoMessageBox\t" + fw::EscapeLogField(caption ? caption : L"") + L"\t" + typeText + L"\t" +
        fw::EscapeLogField(text ? text : L""));
    std::wstring answer = EnvValue(plvstandin::kAnswerVariable);
    if (!answer.empty()) {
        return _wtoi(answer.c_str());
    }
    return ::MessageBoxW(owner, text, caption, type);
}
