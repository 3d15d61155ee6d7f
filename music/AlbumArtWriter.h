#pragma once
// Writes the cover stored in a music file as a JPEG at most 256 pixels wide, through the framework's file
// object. It holds its own reference to the framework: the album-art worker keeps one writer while it runs,
// also after the controller that made it has gone. Two saves through one writer never run at once.
#include <windows.h>

#include <string>

#include "framework/Handles.h"
#include "contracts/kavcs/KavCs.h"

class CAlbumArtWriter {
public:
    // How long a save waits for the one before it: one file's picture takes well under a second, so a lock
    // held this long is a hang, and the save gives up rather than join it.
    static constexpr DWORD kLockBoundMs = 30000;

    explicit CAlbumArtWriter(fw::ComPtr<IKavCsManager> manager, DWORD lockBoundMs = kLockBoundMs);
    CAlbumArtWriter(const CAlbumArtWriter&) = delete;
    CAlbumArtWriter& operator=(const CAlbumArtWriter&) = delete;

    // The picture of `sourcePath` as `outputBase` + ".jpg"; E_ABORT without a framework or when the save
    // before it keeps the writer's lock past the bound (traced); the caller then keeps the track's jacket.
    [[nodiscard]] HRESULT Save(const std::wstring& sourcePath, const std::wstring& outputBase);

private:
    fw::ComPtr<IKavCsManager> m_manager;
    fw::UniqueHandle m_mutex;
    DWORD m_lockBoundMs;
};
