// The staged language resource libraries: each loads as a library and holds every string, dialog and
// the icon that the main program looks up by number.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Position matters: SetUp loads in this order, so m_modules[i] belongs to kLibraries[i], and the
// text cases name a library by its index, such as 5 for VellistoSetting_usa.dll. Inserting a name
// in the middle would shift those cases.
const wchar_t* const kLibraries[] = {
    L"VellistoSetting_jpn.dll", L"PeldaySetting_fra.dll",   L"PeldaySetting_gbr.dll", L"PeldaySetting_ita.dll",
    L"PeldaySetting_deu.dll",   L"VellistoSetting_usa.dll", L"PeldaySetting_esp.dll", L"PeldaySetting_rus.dll",
};
// The texts each program looks up in the library by number.
const struct {
    // Used only in failure messages, to tell which program would miss the string.
    const char* program;
    std::vector<UINT> ids;
} kStrings[] = {
    {"board", {101, 154, 186, 187, 188, 189, 206, 207, 208, 256}},
    // Its start-up boxes, shown once the library is loaded: a page that cannot load, no Flash Player.
    {"settings program", {154, 166}},
};

// Dialog templates store the predefined window classes as ordinals instead of names; these two are
// compared with DialogItem::classOrdinal.
constexpr WORD kButtonClass = 0x0080;
constexpr WORD kStaticClass = 0x0082;

struct DialogItem {
    DWORD id = 0;
    DWORD style = 0;
    WORD classOrdinal = 0; // 0 when the class is named
    std::wstring className;
    std::wstring title;
    short x = 0, y = 0, cx = 0, cy = 0;
};
struct Dialog {
    DWORD style = 0;
    short cx = 0, cy = 0;
    std::vector<DialogItem> items;
    // Returns the first item with this id, or null. The pointer leads into items, so it is valid
    // only while the Dialog lives and the vector does not change.
    const DialogItem* Find(DWORD id) const
    {
        for (const auto& item : items) {
            if (item.id == id) {
                return &item;
            }
        }
        return nullptr;
    }
};

// Reads an extended dialog template; false when it is not one or runs past its end.
class TemplateReader {
public:
    // Borrows the bytes without copying them, so the resource's module must stay loaded while the
    // reader is in use.
    TemplateReader(const BYTE* data, size_t size) : m_p(data), m_begin(data), m_end(data + size) {}
    bool Ok() const { return m_ok; }
    template <typename T> T Read()
    {
        T value{};
        // A read past the end gives zero, leaves the position where it was and clears m_ok for
        // good. Callers can therefore read many fields in a row and check Ok() once at the end.
        if (m_p + sizeof(T) > m_end) {
            m_ok = false;
            return value;
        }
        // Copying the bytes works at any offset, whatever alignment T would need.
        memcpy(&value, m_p, sizeof(T));
        m_p += sizeof(T);
        return value;
    }
    std::wstring ReadString()
    {
        std::wstring s;
        // Ends at the terminating zero, which is consumed but not added, or at the first failed
        // read.
        for (WORD c = Read<WORD>(); m_ok && c != 0; c = Read<WORD>()) {
            s += wchar_t(c);
        }
        return s;
    }
    // A name or an ordinal: 0xFFFF introduces an ordinal.
    void ReadNameOrOrdinal(WORD& ordinal, std::wstring& name)
    {
        ordinal = 0;
        name.clear();
        WORD first = Read<WORD>();
        // The first word decides the form. 0xFFFF, 0x0080 gives ordinal 0x0080 and an empty name;
        // 0 gives neither; 'A', 'B', 0 gives "AB", where the word already consumed has to be put
        // back in front of the rest.
        if (first == 0xFFFF) {
            ordinal = Read<WORD>();
        } else if (first != 0) {
            name = wchar_t(first) + ReadString();
        }
    }
    void AlignDword()
    {
        // Alignment counts from the start of the template, not from the memory address: offset 30
        // moves on to 32, and 32 stays. Reaching the end here is no failure; the next read reports
        // it.
        while ((m_p - m_begin) % 4 != 0 && m_p < m_end) {
            ++m_p;
        }
    }
    void Skip(size_t n)
    {
        if (m_p + n > m_end) {
            m_ok = false;
            return;
        }
        m_p += n;
    }

private:
    const BYTE* m_p;
    const BYTE* m_begin;
    const BYTE* m_end;
    bool m_ok = true;
};

// Fills dialog by walking the template field by field, as the variable-length parts leave no fixed
// offsets. Items are appended, so pass a fresh Dialog; after a false return it may be partly
// filled.
bool ParseDialog(HMODULE module, UINT id, Dialog& dialog)
{
    HRSRC res = ::FindResourceW(module, MAKEINTRESOURCEW(id), RT_DIALOG);
    HGLOBAL mem = res ? ::LoadResource(module, res) : nullptr;
    const BYTE* data = mem ? static_cast<const BYTE*>(::LockResource(mem)) : nullptr;
    if (!data) {
        return false;
    }
    TemplateReader r(data, ::SizeofResource(module, res));
    // Version 1 followed by 0xFFFF marks the extended format. The || reads the two words in order,
    // and the second only if the first matched.
    if (r.Read<WORD>() != 1 || r.Read<WORD>() != 0xFFFF) {
        return false;
    }
    r.Read<DWORD>(); // help id
    r.Read<DWORD>(); // extended style
    dialog.style = r.Read<DWORD>();
    WORD count = r.Read<WORD>();
    // The dialog's own x and y are read only to get past them.
    r.Read<short>();
    r.Read<short>();
    dialog.cx = r.Read<short>();
    dialog.cy = r.Read<short>();
    WORD ordinal;
    std::wstring name;
    r.ReadNameOrOrdinal(ordinal, name); // menu
    r.ReadNameOrOrdinal(ordinal, name); // class
    r.ReadString();                     // title
    // Point size, weight, italic flag, character set and face name. Their values are not kept, but
    // they must be stepped over or the items would be read from the wrong offset.
    if (dialog.style & (DS_SETFONT | DS_SHELLFONT)) {
        r.Read<WORD>();
        r.Read<WORD>();
        r.Read<BYTE>();
        r.Read<BYTE>();
        r.ReadString();
    }
    // Checking Ok() stops the loop at the first item cut short, so a wrong count cannot go on
    // adding empty items.
    for (WORD i = 0; i < count && r.Ok(); ++i) {
        // Each item starts on a DWORD boundary, while the title and extra data before it can end
        // anywhere.
        r.AlignDword();
        DialogItem item;
        r.Read<DWORD>(); // help id
        r.Read<DWORD>(); // extended style
        item.style = r.Read<DWORD>();
        item.x = r.Read<short>();
        item.y = r.Read<short>();
        item.cx = r.Read<short>();
        item.cy = r.Read<short>();
        item.id = r.Read<DWORD>();
        r.ReadNameOrOrdinal(item.classOrdinal, item.className);
        // A title may also be an ordinal, as for a static control showing an icon. That number is
        // dropped and item.title stays empty.
        WORD titleOrdinal;
        r.ReadNameOrOrdinal(titleOrdinal, item.title);
        // Every item ends with a byte count and that many bytes of creation data; the count is 0
        // when there are none.
        r.Skip(r.Read<WORD>());
        dialog.items.push_back(item);
    }
    return r.Ok();
}

// FALSE leaves every message to the dialog manager's default handling and, for WM_INITDIALOG,
// keeps it from setting the keyboard focus.
INT_PTR CALLBACK QuietDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

std::wstring ResString(HMODULE module, UINT id)
{
    const wchar_t* p = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the text inside the resource and
    // returns its length. That text need not end in a zero, so the copy uses the length. A missing
    // string comes back empty.
    int n = ::LoadStringW(module, id, reinterpret_cast<LPWSTR>(&p), 0);
    return n > 0 && p ? std::wstring(p, n) : std::wstring();
}

class LanguageLibraries : public testing::Test {
protected:
    void SetUp() override
    {
        // All at once, as they would be in one process, so that none depends on an address of its own.
        for (const wchar_t* name : kLibraries) {
            HMODULE module = ::LoadLibraryW(ts::StagedPath(name).c_str());
            // A failed load is stored as null to keep the indexes in step with kLibraries; the
            // tests check for it before using the module.
            m_modules.push_back(module);
        }
    }
    void TearDown() override
    {
        for (HMODULE module : m_modules) {
            if (module) {
                ::FreeLibrary(module);
            }
        }
    }
    std::vector<HMODULE> m_modules;
};

} // namespace

TEST_F(LanguageLibraries, EveryLibraryLoadsWithEveryString)
{
    // Each library speaks its own language (and edition): no two of these texts are the same.
    const UINT ownLanguage[] = {256, 166};
    // One set for string 256 and one for 166. A set drops duplicates, so its size equals the
    // number of libraries only if all texts differ: two alike among eight would leave seven.
    std::set<std::wstring> texts[2];
    for (size_t i = 0; i < m_modules.size(); ++i) {
        SCOPED_TRACE(ts::Utf8(kLibraries[i]));
        ASSERT_NE(m_modules[i], nullptr) << "error " << ::GetLastError();
        for (const auto& program : kStrings) {
            for (UINT id : program.ids) {
                EXPECT_FALSE(ResString(m_modules[i], id).empty()) << program.program << " string " << id;
            }
        }
        for (size_t t = 0; t < 2; ++t) {
            texts[t].insert(ResString(m_modules[i], ownLanguage[t]));
        }
    }
    for (size_t t = 0; t < 2; ++t) {
        EXPECT_EQ(texts[t].size(), m_modules.size()) << "string " << ownLanguage[t];
    }
}

TEST_F(LanguageLibraries, TextsSurviveTheirEncoding)
{
    struct Case {
        // Index into kLibraries and m_modules.
        size_t library;
        UINT id;
        const wchar_t* text;
    } cases[] = {
        {5, 186, L"Cannot show the Vellisto because the password is set for canceling screensaver."},
        {5, 187,
         L"Cannot display the details in the browser because the computer is not connected to the network."
         L"\r\nCheck your network connection and try again."},
        {5, 188,
         L"Cannot start Vellisto because the necessary files do not exist or the files are corrupted.\r\n"
         L"Please install Vellisto again."},
        {5, 189,
         L"Vellisto will close because the screen resolution has changed.\r\nThe new screen resolution "
         L"will be applied the next time Vellisto starts."},
        {5, 256, L"Do you want to quit Vellisto?"},
        {2, 188,
         L"Cannot start Pellux Daytide because the necessary files do not exist or the files are "
         L"corrupted.\r\nPlease install Pellux Daytide again."},
        {0, 188,
         L"必要なファイルが存在しない、または壊れているため Vellisto を起動できません。\r\n"
         L"Vellisto を再インストールしてください。"},
        {1, 188,
         L"Impossible de démarrer Pellux Daytide car les fichiers nécessaires n'existent pas ou sont "
         L"altérés.\r\nRéinstallez Pellux Daytide."},
        {7, 256, L"Выйти из Pellux Daytide?"},
        {6, 256, L"¿Desea salir de Pellux Daytide?"},
    };
    for (const auto& c : cases) {
        ASSERT_NE(m_modules[c.library], nullptr);
        EXPECT_EQ(ResString(m_modules[c.library], c.id), c.text) << ts::Utf8(kLibraries[c.library]) << " " << c.id;
    }
}

TEST_F(LanguageLibraries, DialogsHoldTheirControls)
{
    struct Expected {
        DWORD id;
        WORD classOrdinal;
    };
    // The controls required in dialog 135; notice below lists those of dialog 156. Further
    // controls in a template do not fail the test.
    const Expected alert[] = {{IDOK, kButtonClass}, {1008, kStaticClass}};
    const Expected notice[] = {{1008, kStaticClass}, {1006, kStaticClass}, {1016, kButtonClass}, {IDOK, kButtonClass}};

    for (size_t i = 0; i < m_modules.size(); ++i) {
        SCOPED_TRACE(ts::Utf8(kLibraries[i]));
        HMODULE module = m_modules[i];
        ASSERT_NE(module, nullptr);

        Dialog main;
        ASSERT_TRUE(ParseDialog(module, 102, main));
        EXPECT_TRUE(main.style & WS_POPUP);
        // WS_CAPTION consists of two bits, and this check fails if either is set.
        EXPECT_FALSE(main.style & WS_CAPTION);
        const DialogItem* flash = main.Find(1046);
        ASSERT_NE(flash, nullptr);
        // windres writes class names in capitals; window classes match without regard to case.
        EXPECT_EQ(_wcsicmp(flash->className.c_str(), L"AtlAxWin"), 0) << ts::Utf8(flash->className);
        // AtlAxWin takes its window text as the control to host, so the title must be exactly this
        // class identifier.
        EXPECT_EQ(flash->title, L"{D27CDB6E-AE6D-11CF-96B8-444553540000}");
        // Comparing with the whole mask demands all three styles; a plain nonzero test would pass
        // with just one.
        EXPECT_EQ(flash->style & (WS_CHILD | WS_VISIBLE | WS_TABSTOP), DWORD(WS_CHILD | WS_VISIBLE | WS_TABSTOP));
        EXPECT_EQ(flash->cx, main.cx);
        EXPECT_EQ(flash->cy, main.cy);

        Dialog wake;
        ASSERT_TRUE(ParseDialog(module, 135, wake));
        for (const auto& e : alert) {
            const DialogItem* item = wake.Find(e.id);
            ASSERT_NE(item, nullptr) << "135 item " << e.id;
            EXPECT_EQ(item->classOrdinal, e.classOrdinal) << "135 item " << e.id;
        }
        Dialog power;
        ASSERT_TRUE(ParseDialog(module, 156, power));
        for (const auto& e : notice) {
            const DialogItem* item = power.Find(e.id);
            ASSERT_NE(item, nullptr) << "156 item " << e.id;
            EXPECT_EQ(item->classOrdinal, e.classOrdinal) << "156 item " << e.id;
        }
        // The low four bits hold the button type as a number, not as separate flags, so they are
        // compared as a whole. Find cannot return null here because the loop above has already
        // asserted item 1016.
        EXPECT_EQ(power.Find(1016)->style & 0x0F, DWORD(BS_AUTOCHECKBOX));

        // The dialog manager builds the two small dialogs from these templates (hidden: no WS_VISIBLE).
        for (UINT id : {135u, 156u}) {
            // Creation fails if the template is malformed or names an unregistered window class,
            // which goes beyond what ParseDialog checks.
            HWND dlg = ::CreateDialogParamW(module, MAKEINTRESOURCEW(id), nullptr, QuietDialogProc, 0);
            ASSERT_NE(dlg, nullptr) << "dialog " << id;
            EXPECT_FALSE(::IsWindowVisible(dlg));
            const Dialog& parsed = id == 135 ? wake : power;
            for (const auto& item : parsed.items) {
                // An id of -1, in its 32-bit or 16-bit form, marks controls that are not addressed
                // by id, so looking them up would prove nothing.
                if (item.id != 0xFFFFFFFF && item.id != 0xFFFF) {
                    EXPECT_NE(::GetDlgItem(dlg, int(item.id)), nullptr) << "dialog " << id << " item " << item.id;
                }
            }
            ::DestroyWindow(dlg);
        }
    }
}

TEST_F(LanguageLibraries, HoldTheIconInBothSizes)
{
    for (size_t i = 0; i < m_modules.size(); ++i) {
        ASSERT_NE(m_modules[i], nullptr);
        for (int size : {16, 32}) {
            // Loaded without LR_SHARED, so the icon belongs to the test and is destroyed below.
            HICON icon =
                static_cast<HICON>(::LoadImageW(m_modules[i], MAKEINTRESOURCEW(128), IMAGE_ICON, size, size, 0));
            EXPECT_NE(icon, nullptr) << ts::Utf8(kLibraries[i]) << " " << size;
            ICONINFO info{};
            // GetIconInfo creates new colour and mask bitmaps that the caller must delete,
            // separately from the icon.
            if (icon && ::GetIconInfo(icon, &info)) {
                BITMAP bm{};
                ::GetObjectW(info.hbmColor, sizeof(bm), &bm);
                EXPECT_EQ(bm.bmWidth, size);
                ::DeleteObject(info.hbmColor);
                ::DeleteObject(info.hbmMask);
            }
            if (icon) {
                ::DestroyIcon(icon);
            }
        }
    }
}
