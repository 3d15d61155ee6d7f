#pragma once
// The visualizer module's page: information only, shown when the module's movie is installed.
#include "InfoPage.h"

constexpr UINT kVisualizerTemplate = 155;
constexpr UINT kVisualizerName = 182;
constexpr UINT kVisualizerDescription = 183;

class CCWVisualizer : public CInfoPage {
public:
    CCWVisualizer(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font);
    const wchar_t* RuntimeClassName() const override { return L"CCWVisualizer"; }
};
