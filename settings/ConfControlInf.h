#pragma once
// One row of an add-on module page: a child window that configures itself from its `control` element,
// shows the setting's description and one control, and moves the setting's value between its string, the
// control and the module's data.xml. The kinds (check box, edit box, drop-down list, slider, file selector)
// derive from it.
#include "framework/Wnd.h"

#include <windows.h>
#include <msxml2.h>

#include <memory>
#include <string>

class CConfControlInf : public fw::CWnd {
public:
    CConfControlInf(std::wstring key, HFONT font);
    ~CConfControlInf() override;
    const wchar_t* RuntimeClassName() const override { return L"CConfControlInf"; }

    // A control object of a kind ("checkbox", "editbox", "combobox", "slider", "fileselector"); none for
    // another name.
    static std::unique_ptr<CConfControlInf> Make(const std::wstring& kind, const std::wstring& key, HFONT font);

    // Reads the configuration from the `control` element's children; false rejects the control.
    virtual bool DescribeFromXml(IXMLDOMNode* control);
    // Creates the row window in the parent and the kind's control in it; the row's height.
    virtual bool CreateRow(fw::CWnd* parent, int x, int y, int width, const std::wstring& description, int* height);
    // Whether a stored value suits the control.
    virtual bool ValidateValue(const std::wstring& value) const = 0;
    // Takes the first stored value of the key that validates (from the document element of data.xml).
    bool LoadValue(IXMLDOMNode* root);
    // Appends "\t", <item name="Key"><value>Value</value></item> and "\r\n" to the root.
    [[nodiscard]] HRESULT SaveValue(IXMLDOMNode* root);
    // 1: Value into the control; 0: the control's state into Value.
    virtual void ExchangeValue(int toControl) = 0;
    virtual bool IsModified() const = 0;
    virtual void DrawBackground(HDC dc, const RECT& rect);

    std::wstring Label;
    std::wstring Key;
    std::wstring Value;

    // The label shown beside a control: its first 12 characters and a colon, unless it already ends in one
    // (also the full-width colon); an empty label stays empty.
    static std::wstring ColumnLabel(const std::wstring& label);
    // A decimal integer as the system's StrToIntEx reads it (optional sign, digits up to the first other
    // character); false when it does not read.
    static bool ReadDecimal(const std::wstring& text, int& value);
    // The absolute height of a font.
    static int FontHeight(HFONT font);

protected:
    // A child of the `control` element, in document order: the kind takes what it knows.
    virtual void TakeChild(const std::wstring& name, IXMLDOMNode* child, const std::wstring& text) {}
    // After the walk: whether the configuration is complete.
    virtual bool FinishDescription() { return m_hasLabel; }
    // The kind's control on the line from `top`, `lineHeight` high, in a row `width` wide.
    virtual bool CreateControl(int top, int lineHeight, int width) = 0;
    virtual int LineHeight() const;
    // The kind's control's commands and scrolls reach the row.
    virtual BOOL OnRowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) { return FALSE; }
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

    // Draws the label right-aligned in the label column (5 to 149) of the control line.
    void DrawLabel(HDC dc, UINT extraFlags) const;
    // A child control of the row in the page font.
    HWND MakeChild(const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int width, int height,
                   UINT id = 0) const;
    void Repaint() const;

    HFONT m_font;
    HWND m_description = nullptr;
    bool m_hasLabel = false;
    RECT m_line = {}; // the control line in row coordinates

    static constexpr int kLabelLeft = 5;
    static constexpr int kLabelRight = 149;
    static constexpr int kControlLeft = 155;
};
