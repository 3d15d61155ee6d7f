/*
 * Sets the kind number, name and description of an information page without behaviour of its own.
 */
#include "CWVisualizer.h"

#include "framework/WinApp.h"

CCWVisualizer::CCWVisualizer(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font)
    : CInfoPage(kVisualizerTemplate, pageList, okButton, font)
{
    Kind = 9;
    Name = fw::LoadResString(kVisualizerName);
    Description = fw::LoadResString(kVisualizerDescription);
}
