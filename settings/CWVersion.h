#pragma once
// The version page: the installed product's version, from version.txt beside the program.
#include "InfoPage.h"

#include <string>

constexpr UINT kVersionTemplate = 152;
constexpr UINT kVersionName = 164;
constexpr UINT kVersionDescription = 165;

class CCWVersion : public CInfoPage {
public:
    CCWVersion(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font);
    const wchar_t* RuntimeClassName() const override { return L"CCWVersion"; }

protected:
    BOOL OnInitDialog() override;
};

// "<application name> Version <first line of version.txt>", with a fixed version when the line is empty.
std::wstring VersionLine(const std::wstring& appName, const std::wstring& versionFile);
