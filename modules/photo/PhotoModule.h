#pragma once
// The photo module of the main window: resized copies of the pictures the slideshow shows.
#include "core/base/ModuleHost.h"

#include <string>

class CPhotoModule {
public:
    explicit CPhotoModule(IModuleHost& host) : m_host(host) {}
    CPhotoModule(const CPhotoModule&) = delete;
    CPhotoModule& operator=(const CPhotoModule&) = delete;

    // "resizePictureFiles": queues a pass over the photo settings for the clip at `target`.
    void ResizePictureFiles(const std::wstring& target);

private:
    [[maybe_unused]] IModuleHost& m_host;
};
