#pragma once
// The wake-up page: the alarm on or off, its time and weekdays, the album and song the board plays and an
// optional volume. It is the only writer of the wake-up schedule store (WakeupSchedule.h).
#include "ConfWindowInf.h"
#include "WakeupLibrary.h"
#include "WakeupSchedule.h"
#include "framework/Controls.h"
#include "framework/Worker.h"

#include <functional>
#include <memory>

constexpr UINT kWakeupTemplate = 143;
constexpr UINT kWakeupName = 106;
constexpr UINT kWakeupDescription = 107;
constexpr UINT kAmString = 178;
constexpr UINT kPmString = 179;
constexpr UINT kNoneString = 191;
constexpr UINT kLibraryLoadingString = 215;

class CCWWakeup : public CConfWindowInf {
public:
    CCWWakeup(fw::CWnd* pageList, fw::CWnd* okButton, HFONT font);
    ~CCWWakeup() override;
    const wchar_t* RuntimeClassName() const override { return L"CCWWakeup"; }

    int CreatePage(const std::wstring& moduleName, const RECT& rect, fw::CWnd* parent) override
    {
        return CreateFromTemplate(moduleName, rect, parent);
    }
    // Starts reading the library lists on a worker the first time (again after a load that failed); the page
    // shows at once with its lists marked as loading and fills them when the worker is done.
    bool PrepareData() override;
    bool LoadSettings() override;
    bool IsModified() override;
    bool Apply() override;

    // Makes the library lists on the first PrepareData (the system's sources; tests give their own); called on
    // the worker.
    std::function<std::unique_ptr<CWakeupLibrary>()> libraryFactory;
    // The worker still reads the library.
    bool LibraryLoading() const { return m_loading != nullptr; }

    bool TwelveHourMode() const;
    // The hour the controls show, 0..23.
    int ChosenHour() const;
    const CWakeupLibrary* Library() const { return m_library.get(); }

    // "&gt;", "&lt;", "&apos;", "&quot;", "&amp;" back to their characters, in this order.
    static std::wstring UnescapeXmlText(const std::wstring& text);

protected:
    BOOL OnInitDialog() override;
    BOOL OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    struct LibraryLoad;
    void OnLibraryLoaded();
    void ShowLoading();
    void LoadPlaceholders();
    void LoadSchedule();
    void LoadVolume();
    void FillAlbumList();
    void FillSongList();
    void UpdateEnabling();
    void UpdateVolumeEnabling();
    void UpdateNoDayNote();
    bool IsChecked(int id) const;
    void Enable(int id, bool enable) const;

    fw::CWnd m_onOff;
    fw::CWnd m_hour;
    fw::CWnd m_minute;
    fw::CWnd m_ampm;
    fw::CWnd m_days[7];
    fw::CWnd m_album;
    fw::CWnd m_song;
    fw::CWnd m_setVolume;
    fw::CWnd m_volume;

    bool m_loadedOn = false;
    CWakeupSchedule m_loaded;
    std::unique_ptr<CWakeupLibrary> m_library;
    std::shared_ptr<LibraryLoad> m_loading;
    fw::CWorker m_worker;
    // The stored album is the one the list shows (or none is stored); the user chose an album or a song.
    bool m_storedChoiceShown = true;
    bool m_choiceChanged = false;
    std::wstring m_trackPlaceholder;
    std::wstring m_albumPlaceholder;
};
