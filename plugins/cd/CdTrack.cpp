/*
 * Answers property queries about one disc track and turns that track into a media descriptor.
 * Texts, size and duration are read from the parent's record at each query, while the track number
 * comes from the index given at construction. The descriptor receives only the drive and the track
 * index with its category and kind, and no pointer to the record.
 */
#include "CdTrack.h"

#include "CdModule.h"

#include "framework/Result.h"
#include "plugins/kit/MediaProperties.h"

#include <iterator>

namespace cdplugin {

const fw::QiEntry CCdTrack::kQiTable[] = {FW_QI_ENTRY(CCdTrack, IKavCsItem, IID_IKavCsItem), FW_QI_END};

namespace {

// Each id listed here needs a case in GetProperty, because GetAllProperties fetches the values
// through it.
constexpr LONG kTrackProperties[] = {kavcs::kPropCategory, kavcs::kPropMediaKind,  kavcs::kPropDuration,
                                     kavcs::kPropSize,     kavcs::kPropTitle,      kavcs::kPropArtist,
                                     kavcs::kPropAlbum,    kavcs::kPropTrackNumber};

} // namespace

// The record is borrowed and must not be null: GetProperty reads it without a check.
CCdTrack::CCdTrack(IKavCsItem* parent, LONG index, LONG drive, const CdRecord* record)
    : m_parent(parent), m_index(index), m_drive(drive), m_record(record)
{
}

STDMETHODIMP CCdTrack::GetProperty(LONG id, VARIANT* value)
{
    // Clearing comes before the switch, so an unsupported id does not leave the caller's old value
    // behind.
    if (FAILED(kavcs::ClearAnswer(value))) {
        return E_INVALIDARG;
    }
    switch (id) {
    case kavcs::kPropTrackNumber:
        // The number is zero-based: the first track answers 0, not 1.
        return kavcs::AnswerLong(value, m_index);
    case kavcs::kPropTitle:
        return kavcs::AnswerString(value, m_record->title);
    case kavcs::kPropArtist:
        return kavcs::AnswerString(value, m_record->artist);
    case kavcs::kPropAlbum:
        return kavcs::AnswerString(value, m_record->album);
    case kavcs::kPropSize:
        // Going through ULONG keeps the 64-bit answer between 0 and 4294967295, so a 32-bit value
        // with its top bit set does not turn negative.
        return kavcs::AnswerLongLong(value, static_cast<ULONG>(m_record->size));
    case kavcs::kPropDuration:
        return kavcs::AnswerLongLong(value, static_cast<ULONG>(m_record->duration));
    case kavcs::kPropCategory:
    case kavcs::kPropMediaKind:
        return kavcs::AnswerLong(value, 1);
    default:
        return KAVCS_E_UNSUPPORTED;
    }
}

STDMETHODIMP CCdTrack::GetAllProperties(LONG* count, LONG** ids, VARIANT** values)
{
    return kavcs::AnswerAllProperties(
        kTrackProperties, static_cast<LONG>(std::size(kTrackProperties)),
        [this](LONG id, VARIANT* v) { return GetProperty(id, v); }, count, ids, values);
}

STDMETHODIMP CCdTrack::PutProperty(LONG, VARIANT)
{
    return E_FAIL;
}

STDMETHODIMP CCdTrack::GetParentItem(const GUID* riid, void** item)
{
    if (!riid || !item) {
        return E_INVALIDARG;
    }
    (void)m_parent->QueryInterface(*riid, item);
    return S_OK;
}

STDMETHODIMP CCdTrack::CreateItemDescriptor(const GUID* riid, void** media)
{
    if (!riid || !media) {
        return E_INVALIDARG;
    }
    *media = nullptr;
    return fw::ComGuard([&]() -> HRESULT {
        fw::ComPtr<IKavCsMedia> descriptor;
        HRESULT hr = CreateBeside(kFrameworkFile, CLSID_KavCsMedia, IID_IKavCsMedia, descriptor.PutVoid());
        if (FAILED(hr)) {
            return hr;
        }
        // If a step fails, the smart pointer releases the half-filled descriptor and the caller
        // keeps the null set above.
        RETURN_IF_FAILED(kavcs::PutLong(descriptor.Get(), kavcs::kPropCategory, 1));
        RETURN_IF_FAILED(kavcs::PutLong(descriptor.Get(), kavcs::kPropMediaKind, kavcs::kKindCd));
        RETURN_IF_FAILED(kavcs::PutLong(descriptor.Get(), kavcs::kPropDrive, m_drive));
        RETURN_IF_FAILED(kavcs::PutLong(descriptor.Get(), kavcs::kPropTrackNumber, m_index));
        // This query gives the caller its own reference, which outlives the local pointer.
        return descriptor->QueryInterface(*riid, media);
    });
}

} // namespace cdplugin
