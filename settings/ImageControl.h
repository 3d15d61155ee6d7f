#pragma once
// The picture preview of the settings pages (window class "ImageControlClass"): the picture fitted into the
// control on black, or stretched over it, drawn once into a cached bitmap.
#include "framework/Handles.h"
#include "framework/Wnd.h"

#include <string>

class CImageControl : public fw::CWnd {
public:
    // Registers the window class once per process, so that a template can name it.
    CImageControl();
    ~CImageControl() override;
    const wchar_t* RuntimeClassName() const override { return L"CImageControl"; }

    // Shows the picture of the file: a file that does not exist leaves the last rendering on screen.
    void SetPicture(const std::wstring& path);
    const std::wstring& Picture() const { return m_path; }

    // 1: fit inside keeping the proportions, on black; 0: stretch over the control.
    int KeepAspect = 1;

    // Where the picture goes in a w x h area with its proportions kept (single-precision, as drawn).
    struct Placement {
        float x, y, width, height;
    };
    static Placement Fit(float pictureWidth, float pictureHeight, float w, float h);
    // Draws the file's picture into the rectangle; nothing when the file does not exist or does not load.
    static void Render(HDC dc, const RECT& rect, const std::wstring& path, bool keepAspect);

protected:
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void Paint(HDC dc);
    void RenderCache();

    std::wstring m_path;
    fw::UniqueGdi<HBITMAP> m_cache;
    SIZE m_cacheSize = {};
};
