/*
 * Extracts the picture of a music file through the framework and scales it down to a JPEG. Save
 * describes the path in a media descriptor, opens the object the manager returns for it and reads
 * a picture property from its item interface. The framework then writes the picture to a temporary
 * file beside the output, which the resize step reads. The writer's mutex is held throughout, so
 * calls on one writer take turns with that temporary file.
 */
#include "AlbumArtWriter.h"

#include "base/ImageResize.h"
#include "base/NamedMutexGuard.h"
#include "framework/Result.h"
#include "framework/Trace.h"
#include "plugins/kit/MediaProperties.h"

namespace {

constexpr wchar_t kTraceContext[] = L"album art";
// The longer side of a cover, in pixels.
constexpr UINT kAlbumArtBound = 256;

} // namespace

// The mutex has no name and starts unowned, so it orders calls on this writer only; two writers
// need different output bases.
CAlbumArtWriter::CAlbumArtWriter(fw::ComPtr<IKavCsManager> manager, DWORD lockBoundMs)
    : m_manager(std::move(manager)), m_mutex(::CreateMutexW(nullptr, FALSE, nullptr)), m_lockBoundMs(lockBoundMs)
{
}

HRESULT CAlbumArtWriter::Save(const std::wstring& sourcePath, const std::wstring& outputBase)
{
    CMutexGuard hold(m_mutex.get(), m_lockBoundMs);
    if (!hold.Held()) {
        fw::Trace(kTraceContext, hold.Result() == MutexWaitResult::kTimedOut
                                     ? L"the save before this one still holds the lock; this picture is left out"
                                     : L"the lock could not be taken; this picture is left out");
        return E_ABORT;
    }
    if (!m_manager) {
        return E_ABORT;
    }
    IKavCsManager* manager = m_manager.Get();
    fw::ComPtr<IKavCsMedia> source;
    RETURN_IF_FAILED(manager->CreateMedia(kavcs::kDescriptorPlain, &IID_IKavCsMedia, source.PutVoid()));
    RETURN_IF_FAILED(kavcs::PutLong(source.Get(), kavcs::kPropCategory, kavcs::kCategory));
    RETURN_IF_FAILED(kavcs::PutLong(source.Get(), kavcs::kPropMediaKind, kavcs::kKindFile));
    RETURN_IF_FAILED(kavcs::PutString(source.Get(), kavcs::kPropPath, sourcePath.c_str()));
    fw::ComPtr<IKavCsObject> object;
    RETURN_IF_FAILED(manager->GetMediaObject(&IID_IKavCsMedia, source.Get(), &IID_IKavCsObject, object.PutVoid()));
    RETURN_IF_FAILED(object->OpenObject(1));
    fw::ComPtr<IKavCsItem> item;
    RETURN_IF_FAILED(object.As(IID_IKavCsItem, item));

    fw::ScopedVariant value;
    HRESULT hr = E_FAIL;
    // The first property that can be read wins: if kPropPicture fails and kPropPicture2 succeeds,
    // the outside picture is not asked for. If all three fail, hr keeps the last failure.
    for (LONG id : {kavcs::kPropPicture, kavcs::kPropPicture2, kavcs::kPropOutsidePicture}) {
        hr = item->GetProperty(id, value.Put());
        if (SUCCEEDED(hr)) {
            break;
        }
    }
    if (FAILED(hr)) {
        return hr;
    }
    // A property that was read but holds no object ends the save; the remaining ids are not tried.
    if (value.Get().vt != VT_UNKNOWN || !value.Get().punkVal) {
        return E_FAIL;
    }
    fw::ComPtr<IKavCsBinaryProperty> picture;
    RETURN_IF_FAILED(value.Get().punkVal->QueryInterface(IID_IKavCsBinaryProperty, picture.PutVoid()));

    const std::wstring temp = outputBase + L".tmp";
    // Truncated: a longer picture left there before must not trail behind the new bytes.
    fw::UniqueHandle file(
        ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    const bool created = static_cast<bool>(file);
    // Closed before the framework writes by name: the handle was opened without sharing and would
    // keep any other open of the file out.
    file.reset();
    if (created) {
        fw::ScopedBstr name(temp.c_str());
        if (!name.Get()) {
            ::DeleteFileW(temp.c_str());
            return E_OUTOFMEMORY;
        }
        hr = picture->WriteToFile(name.Get());
        if (FAILED(hr)) {
            ::DeleteFileW(temp.c_str());
            return hr;
        }
    }
    hr = ResizeImageFile(temp, outputBase + L".jpg", 1, kAlbumArtBound) ? S_OK : E_FAIL;
    ::DeleteFileW(temp.c_str());
    return hr;
}
