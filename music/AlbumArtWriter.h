#pragma once
// Writes the cover stored in a music file as a JPEG at most 256 pixels wide, through the framework's file
// object. It holds its own reference to the framework: the album-art worker keeps one writer while it runs,
// also after the controller that made it has gone. Two saves through one writer never run at once.
#include <windows.h>

#include <string>

#include "framework/Handles.h"
#include "plugins/contract/KavCs.h"

class CAlbumArtWriter {
public:
    explicit CAlbumArtWriter(fw::ComPtr<IKavCsManager> manager);
    CAlbumArtWriter(const CAlbumArtWriter&) = delete;
    CAlbumArtWriter& operator=(const CAlbumArtWriter&) = delete;

    // The picture of `sourcePath` as `outputBase` + ".jpg"; E_ABORT without a framework or the writer's lock.
    HRESULT Save(const std::wstring& sourcePath, const std::wstring& outputBase);

private:
    fw::ComPtr<IKavCsManager> m_manager;
    fw::UniqueHandle m_mutex;
};
