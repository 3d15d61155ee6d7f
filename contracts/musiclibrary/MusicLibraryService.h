#pragma once
// The music-library service, an outside COM server that keeps a database of the user's music folders. Only
// the slots the board calls are named; their places in the method table are the calling contract, so the
// unused slots stay declared in between. The stand-in in standins/musiclibrary implements the same table.
#include <windows.h>
#include <objbase.h>

// {DC81A76D-4757-4985-9084-08D0EB0855EA}
extern const CLSID CLSID_MusicLibraryService;
// {49D80402-5DA0-484B-8217-D360AA32C13F}
extern const IID IID_IMusicLibraryService;

// Answers of the service.
constexpr HRESULT kServiceBusy = static_cast<HRESULT>(0x8004201C);      // Open: try again later
constexpr HRESULT kServiceEndOfRows = static_cast<HRESULT>(0x8004200D); // MoveNext past the last row
constexpr HRESULT kServiceNoValue = static_cast<HRESULT>(0x80042016);   // GetString: an empty value

// Property ids.
enum MusicLibraryProperty : int {
    kPropKey = -1,
    kPropTitle = -3,
    kPropMemberOrder = -4,
    kPropGroupSort = -6,
    kPropAlbumMark = 132,
    kPropMemberKey = 199, // the key of a member's track; the track query's sort key
    kPropArtist = 214,
    kPropAlbumSort = 215,
    kPropAlbum = 216,
    kPropPath = 224,
    kPropJacket = 504,
    kPropJacket2 = 506,
    kPropJacket3 = 507,
    kPropMemberRelation = 100,
};

struct IMusicLibraryService : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Open(int mode, int reserved1, int reserved2) = 0; // 3
    virtual HRESULT STDMETHODCALLTYPE Unused4() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused5() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused6() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused7() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused8() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused9() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused10() = 0;
    // The folders, an array freed with CoTaskMemFree of strings freed with SysFreeString.
    virtual HRESULT STDMETHODCALLTYPE GetFolders(int* count, BSTR** folders) = 0; // 11
    virtual HRESULT STDMETHODCALLTYPE Unused12() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused13() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused14() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused15() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused16() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused17() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused18() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused19() = 0;
    // Group rows for a key from FindFolderEntry (idCount 0), or the member rows of a group (idCount 1,
    // ids {100}). rows != 0 when there are rows.
    virtual HRESULT STDMETHODCALLTYPE QueryGroups(BSTR key, int idCount, int* ids, BSTR text, int reserved1,
                                                  int reserved2, int reserved3, int propertyCount, int* properties,
                                                  int sortCount, int* sortIds, int* sortFlags, int* unused,
                                                  int* rows) = 0; // 20
    virtual HRESULT STDMETHODCALLTYPE Unused21() = 0;
    // One row whose property *column holds the key of the group query for the folder and filter.
    virtual HRESULT STDMETHODCALLTYPE FindFolderEntry(BSTR folder, BSTR filter, int reserved1, int reserved2,
                                                      int reserved3, int one, int* column, int reserved4, int reserved5,
                                                      int reserved6, int reserved7, int* unused1,
                                                      int* unused2) = 0; // 22
    virtual HRESULT STDMETHODCALLTYPE QueryTracks(BSTR folder, int limit, int reserved1, int reserved2, int reserved3,
                                                  int reserved4, int propertyCount, int* properties, int sortCount,
                                                  int* sortIds, int* sortFlags, int reserved5, int* zero,
                                                  int* rows) = 0; // 23
    virtual HRESULT STDMETHODCALLTYPE Unused24() = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveFirst() = 0; // 25
    virtual HRESULT STDMETHODCALLTYPE MoveNext() = 0;  // 26
    virtual HRESULT STDMETHODCALLTYPE Unused27() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused28() = 0;
    virtual HRESULT STDMETHODCALLTYPE Unused29() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetString(int property, int reserved, int* unused, BSTR* value) = 0; // 30
};
