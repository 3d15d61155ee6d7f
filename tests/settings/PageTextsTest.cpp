// The settings pages' texts in every language library: a language with texts of its own shows the wake-up,
// clock, display, photo and music pages, the add-site dialog's waiting line and the news sites page's import note
// and what it left out of a full list in that language, not in the English that they fall back to.
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

TEST(PageTexts, EveryTranslatedLibraryNamesThePagesInItsOwnLanguage)
{
    // The description of each page, one string of its block of texts: wake-up, clock, display, photo, music;
    // the music page's folder column header; the add-site dialog's line while it waits for a browser registration;
    // the news sites page's note while an import is read, and its word on the registered sites that a full list
    // left out.
    const UINT names[] = {107, 103, 105, 158, 177, 216, 217, 220, 221};
    const wchar_t* const translated[] = {L"VellistoSetting_jpn.dll", L"PeldaySetting_fra.dll",
                                         L"PeldaySetting_ita.dll",   L"PeldaySetting_deu.dll",
                                         L"PeldaySetting_esp.dll",   L"PeldaySetting_rus.dll"};
    for (UINT id : names) {
        const std::wstring english = ts::StagedLibraryString(L"PeldaySetting_gbr.dll", id);
        ASSERT_NE(L"<no string>", english) << id;
        EXPECT_EQ(english, ts::StagedLibraryString(L"VellistoSetting_usa.dll", id)) << id;
        for (const wchar_t* library : translated) {
            const std::wstring text = ts::StagedLibraryString(library, id);
            EXPECT_NE(L"<no string>", text) << ts::Utf8(library) << " " << id;
            EXPECT_NE(english, text) << ts::Utf8(library) << " " << id;
        }
    }
}
