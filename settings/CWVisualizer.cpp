#include "CWVisualizer.h"

#include "framework/WinApp.h"

CCWVisualizer::CCWVisualizer(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font)
    : CConfWindowInf(kVisualizerTemplate, pageList, okButton, font)
{
    Kind = 9;
    Name = fw::LoadResString(kVisualizerName);
    Description = fw::LoadResString(kVisualizerDescription);
}

CCWVisualizer::~CCWVisualizer()
{
    if (m_brush) {
        ::DeleteObject(m_brush);
    }
}

BOOL CCWVisualizer::OnInitDialog()
{
    CConfWindowInf::OnInitDialog();
    m_brush = ::CreateSolidBrush(kPageBackground);
    return TRUE;
}

BOOL CCWVisualizer::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (msg == WM_CTLCOLORSTATIC) {
        ::SetBkMode(HDC(wParam), TRANSPARENT);
        *result = reinterpret_cast<LRESULT>(m_brush);
        return TRUE;
    }
    return CConfWindowInf::OnMessage(msg, wParam, lParam, result);
}
