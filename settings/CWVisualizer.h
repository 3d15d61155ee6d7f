#pragma once
// The visualizer module's page: information only, shown when the module's movie is installed.
#include "ConfWindowInf.h"

constexpr UINT kVisualizerTemplate = 155;
constexpr UINT kVisualizerName = 182;
constexpr UINT kVisualizerDescription = 183;

class CCWVisualizer : public CConfWindowInf {
public:
    CCWVisualizer(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font);
    ~CCWVisualizer() override;
    const wchar_t* RuntimeClassName() const override { return L"CCWVisualizer"; }

    int CreatePage(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent) override
    {
        return CreateFromTemplate(moduleName, rect, parent);
    }
    bool Apply() override { return true; }
    bool IsModified() override { return false; }
    bool LoadSettings() override { return true; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    HBRUSH m_brush = nullptr;
};
