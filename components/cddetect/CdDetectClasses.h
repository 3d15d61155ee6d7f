#pragma once
// The two classes of NorvaneCDDetectXk: CD-TEXT of a drive (NorvaneCDTextXk) and its disc information
// (NorvaneCDInfoXk). Each holds one drive session from its first Open to Close; no locks of their own.
#include "DriveSession.h"
#include "NorvaneCDDetectXk.h"
#include "framework/ComServer.h"

#include <memory>

namespace cddetect {

class CdTextObject : public fw::ComObject<CdTextObject, INorvaneCDText> {
public:
    static const fw::QiEntry kQiTable[];
    FW_DUAL_DISPATCH(INorvaneCDText, IID_INorvaneCDText)

    STDMETHODIMP ReadCDTextInfo() override;
    STDMETHODIMP QueryChrSet(LONG* plAllCharset) override;
    STDMETHODIMP Open(BYTE byDrive) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP SetChrSet(LONG lCharSet) override;
    STDMETHODIMP GetTitle(VARIANT* pTitle) override;
    STDMETHODIMP GetArtist(VARIANT* pArtist) override;
    STDMETHODIMP GetChrSet(LONG* plCharset) override;
    STDMETHODIMP GetAllCharset(LONG* plAllCharset) override;
    STDMETHODIMP GetCharset(LONG* plCharset) override;
    STDMETHODIMP SetCharset(LONG lCharSet) override;

private:
    HRESULT Texts(VARIANT* out, bool titles);
    std::unique_ptr<DriveSession> m_session;
};

class CdInfoObject : public fw::ComObject<CdInfoObject, INorvaneCDInfo> {
public:
    static const fw::QiEntry kQiTable[];
    FW_DUAL_DISPATCH(INorvaneCDInfo, IID_INorvaneCDInfo)

    STDMETHODIMP Open(BYTE byDrive) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP GetDiscInfo(LONG* plMediumType, LONG* plMediumFormat, LONG* plErasable, LONG* plTracks, LONG* plUsed,
                             LONG* plFree) override;

private:
    std::unique_ptr<DriveSession> m_session;
};

} // namespace cddetect
