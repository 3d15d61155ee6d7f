#pragma once
// KavCsCdTrack: one track of the disc, handed out by the CD object's container. It reads its texts, size and
// duration from the object's record and keeps the object (its parent) alive so that the record stays valid.
#include "CdRecords.h"

#include "framework/ComServer.h"
#include "framework/Handles.h"
#include "contracts/kavcs/KavCs.h"

namespace cdplugin {

class CCdTrack final : public fw::ComObject<CCdTrack, IKavCsItem> {
public:
    static const fw::QiEntry kQiTable[];
    // index 0 is the first track; record is the parent's record for track index + 1.
    CCdTrack(IKavCsItem* parent, LONG index, LONG drive, const CdRecord* record);

    STDMETHODIMP GetProperty(LONG id, VARIANT* value) override;
    STDMETHODIMP GetAllProperties(LONG* count, LONG** ids, VARIANT** values) override;
    STDMETHODIMP PutProperty(LONG id, VARIANT value) override;
    STDMETHODIMP GetParentItem(const GUID* riid, void** item) override;
    STDMETHODIMP CreateItemDescriptor(const GUID* riid, void** media) override;

private:
    fw::ComPtr<IKavCsItem> m_parent;
    LONG m_index;
    LONG m_drive;
    const CdRecord* m_record;
};

} // namespace cdplugin
