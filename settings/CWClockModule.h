#pragma once
// The world clock's page: the default clock (the computer's time, always first) and up to six world clocks
// from the city database, and how the clock is drawn on the main and the sub screen.
#include "CityDatabase.h"
#include "ConfWindowInf.h"
#include "contracts/plv/Plv.h"
#include "contracts/plv/PlvControls.h"

#include <memory>
#include <vector>

constexpr UINT kClockTemplate = 137;
constexpr UINT kDefaultClockDialog = 140;
constexpr UINT kWorldClockDialog = 141;
constexpr UINT kClockName = 102;
constexpr UINT kClockDescription = 103;
constexpr UINT kClockDeleteQuestion = 108;
constexpr UINT kDefaultClockSuffix = 181;
constexpr int kMaxClocks = 7;

struct CSubClockSettings {
    int digital = 0;
    int twelveHour = 0;
    int seconds = 0;
};

// Adds or edits a world clock.
class CEditClockDialog : public PalvoDialog2 {
public:
    CEditClockDialog(CCityDatabase& cities, CClockEntry& entry, fw::CWnd* parent);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void ShowDaylight();
    void UpdateOk();

    CCityDatabase& m_cities;
    CClockEntry& m_entry;
    int m_initial = -1;
};

// Edits the default clock's name and the sub screen's display.
class CEditDClockDialog : public PalvoDialog2 {
public:
    CEditDClockDialog(CClockEntry& entry, CSubClockSettings& sub, fw::CWnd* parent);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    CClockEntry& m_entry;
    CSubClockSettings& m_sub;
};

class CCWClockModule : public CConfWindowInf {
public:
    CCWClockModule(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font);
    const wchar_t* RuntimeClassName() const override { return L"CCWClockModule"; }

    int CreatePage(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent) override
    {
        return CreateFromTemplate(moduleName, rect, parent);
    }
    bool LoadSettings() override;
    bool Apply() override;
    bool IsModified() override;

    // The buttons, as the user presses them (tests press them too).
    void OnAdd();
    void OnDelete();
    void OnEdit();
    void Move(int step);

    const std::vector<std::unique_ptr<CClockEntry>>& Clocks() const { return m_clocks; }
    CCityDatabase& Cities() { return m_cities; }
    CSubClockSettings& Sub() { return m_sub; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    // The database of the installed citydb.dat; tests give their own.
    virtual void LoadCities() { m_cities.Load(); }
    // The two dialogs; tests answer them.
    virtual INT_PTR EditWorldClock(CClockEntry& entry);
    virtual INT_PTR EditDefaultClock(CClockEntry& entry, CSubClockSettings& sub);
    // Deletion's question: IDYES or IDNO.
    virtual int AskDelete();

private:
    bool ReadClock(IXMLDOMNode* node, CClockEntry& entry);
    std::wstring ListText(const CClockEntry& entry, bool isDefault) const;
    void UpdateButtons();
    void EnsureFocus();
    // The language's city list has a city to offer.
    bool HasCities() const;

    PalvoListBox m_list;
    fw::CWnd m_add, m_delete, m_edit, m_up, m_down, m_analog, m_digital, m_twelve, m_twentyFour, m_seconds;
    CCityDatabase m_cities;
    CSubClockSettings m_sub;
    std::vector<std::unique_ptr<CClockEntry>> m_clocks;
    CSubClockSettings m_loadedSub;
    CSubClockSettings m_loadedMain;
    std::vector<std::unique_ptr<CClockEntry>> m_loadedClocks;
};
