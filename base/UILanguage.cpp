/*
 * Settles the interface language as an index into two parallel tables, and gives the library path
 * and the failure text that go with it. The system locale supplies a starting index, which a known
 * code in the user's or the common data.xml replaces. The result sits in one static slot that
 * callers receive by reference, so a value written through it is seen by later calls.
 */
#include "UILanguage.h"

#include "DataFolders.h"
#include "XmlDoc.h"
#include "framework/Handles.h"
#include "framework/WinApp.h"

namespace {

// Both arrays are indexed by the same number, so an entry added to or moved in one needs the same
// change in the other.
constexpr const wchar_t* kLanguageCodes[] = {L"jpn", L"fra", L"gbr", L"ita", L"deu", L"usa", L"esp", L"rus"};
constexpr const wchar_t* kLanguageDlls[] = {
    L"VellistoSetting_jpn.dll", L"PeldaySetting_fra.dll",   L"PeldaySetting_gbr.dll", L"PeldaySetting_ita.dll",
    L"PeldaySetting_deu.dll",   L"VellistoSetting_usa.dll", L"PeldaySetting_esp.dll", L"PeldaySetting_rus.dll",
};
constexpr int kLanguageCount = static_cast<int>(sizeof(kLanguageCodes) / sizeof(kLanguageCodes[0]));
constexpr int kUsa = 5;

// Strings of the program's own table, for the languages that have no built-in text.
constexpr UINT kOwnFailureText6 = 257;
constexpr UINT kOwnFailureText7 = 258;

SystemLanguageRule g_systemRule = nullptr;

int ComputeUILanguage()
{
    int index = g_systemRule ? g_systemRule() : LanguageIndexFromLcid();
    // The result can be ignored: when no file names a known code, index keeps the system locale's
    // value.
    ReadUserLocaleIndex(index);
    return index;
}

int& UILanguageSlot()
{
    static int index = ComputeUILanguage();
    return index;
}

} // namespace

int& GetUILanguage()
{
    return UILanguageSlot();
}

int& RecomputeUILanguage()
{
    int& index = UILanguageSlot();
    index = ComputeUILanguage();
    return index;
}

void SetSystemLanguageRule(SystemLanguageRule rule)
{
    // The rule is read when the index is computed; once that has happened a new rule has no effect
    // until RecomputeUILanguage.
    g_systemRule = rule;
}

int LanguageIndexFromLcid()
{
    return LanguageIndexFromLcid(::GetSystemDefaultLCID());
}

int LanguageIndexFromLcid(LCID lcid)
{
    // The low word is the language identifier without the sort order; 2060 is French of Belgium
    // and gives 1.
    switch (lcid & 0xFFFF) {
    case 1041:
        return 0;
    case 1036:
    case 2060:
    case 3084:
    case 4108:
    case 5132:
        return 1;
    case 2057:
        return 2;
    case 1040:
    case 2064:
        return 3;
    case 1031:
    case 2055:
    case 3079:
    case 4103:
    case 5127:
        return 4;
    default:
        break;
    }
    // The low byte stands for the language whatever the country: 2058 is 0x080A, so its low byte
    // 0x0A gives 6.
    switch (lcid & 0xFF) {
    case 0x0A:
        return 6;
    case 0x19:
        return 7;
    default:
        return kUsa;
    }
}

bool ReadLocaleIndex(const std::wstring& path, int& index)
{
    // Start-up asks before any window exists; the caller may not have entered COM yet.
    fw::ScopedCoInit com;
    // Declared after com, so the document and the nodes are destroyed before it.
    CXmlDoc doc;
    fw::ComPtr<IXMLDOMElement> root;
    if (doc.LoadFile(path) != S_OK || doc.Root(root) != S_OK) {
        return false;
    }
    fw::ComPtr<IXMLDOMNode> locale;
    std::wstring code;
    if (SelectXmlNode(root.Get(), L"./locale", locale) != S_OK || FAILED(GetXmlNodeText(locale.Get(), code))) {
        return false;
    }
    for (int i = 0; i < kLanguageCount; ++i) {
        if (code == kLanguageCodes[i]) {
            index = i;
            return true;
        }
    }
    return false;
}

bool ReadUserLocaleIndex(int& index)
{
    std::wstring user = GetModuleDataFolder(false);
    if (!user.empty() && ReadLocaleIndex(user + L"\\data.xml", index)) {
        return true;
    }
    // Without the all-users folder the path would name the drive root's folders: ask nothing then.
    std::wstring common;
    if (!GetCommonModulesFolder(common)) {
        return false;
    }
    return ReadLocaleIndex(common + L"\\data.xml", index);
}

std::wstring GetLanguageDllPath(int index)
{
    if (index < 0 || index >= kLanguageCount) {
        index = kUsa;
    }
    std::wstring path;
    GetProgramFolderPath(kLanguageDlls[index], path);
    return path;
}

std::wstring LanguageLoadFailureText(int index)
{
    switch (index) {
    case 0:
        return L"必要なファイルが存在しない、または壊れているため Vellisto を起動できません。\r\n"
               L"Vellisto を再インストールしてください。";
    case 1:
        return L"Impossible de démarrer Pellux Daytide car les fichiers nécessaires n'existent pas ou sont "
               L"altérés.\r\nRéinstallez Pellux Daytide.";
    case 2:
        return L"Cannot start Pellux Daytide because the necessary files do not exist or the files are "
               L"corrupted.\r\nPlease install Pellux Daytide again.";
    case 6:
        // Read from the executable, because the language library is the very thing that failed to
        // load.
        return fw::LoadResString(::GetModuleHandleW(nullptr), kOwnFailureText6);
    case 7:
        return fw::LoadResString(::GetModuleHandleW(nullptr), kOwnFailureText7);
    default:
        return L"Cannot start Vellisto because the necessary files do not exist or the files are corrupted.\r\n"
               L"Please install Vellisto again.";
    }
}

int GetLanguageIndex()
{
    return GetLanguageIndex(::GetSystemDefaultLCID());
}

int GetLanguageIndex(LCID lcid)
{
    const int index = LanguageIndexFromLcid(lcid);
    // 1049 is 0x0419: the first switch misses it, the low byte 0x19 gives 7, and this turns it
    // into 5.
    return index == 7 ? 5 : index;
}
