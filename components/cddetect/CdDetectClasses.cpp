/*
 * Offers a DriveSession to COM callers through two objects, one for CD-TEXT and one for disc
 * information. Open creates the session and Close drops it; on the text object, ReadCDTextInfo has
 * to succeed in between before character sets and texts can be asked for. Output pointers are
 * checked first, then the work runs inside Wall so that no exception leaves a method.
 */
#include "CdDetectClasses.h"

#include "components/CdGuard_win.h"

#include <new>

namespace cddetect {
namespace {

// Every method: anything thrown is E_FAIL.
template <typename Fn> HRESULT Wall(Fn&& body) noexcept
{
    // Even a CCommonException loses its code here, so a body must return any specific HRESULT
    // instead of throwing it.
    try {
        return body();
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT OpenSession(std::unique_ptr<DriveSession>& session, BYTE drive)
{
    if (!session) {
        // The nothrow form gives null on a failed allocation, which allows E_OUTOFMEMORY; a thrown
        // bad_alloc would leave Wall as E_FAIL.
        session.reset(new (std::nothrow) DriveSession());
        if (!session) {
            return E_OUTOFMEMORY;
        }
    }
    // When this fails the session object stays in place, which is why other methods test IsOpen as
    // well as the pointer. A later Open reuses the object.
    return session->Open(drive);
}

HRESULT CloseSession(std::unique_ptr<DriveSession>& session)
{
    // Only the pointer is tested, so Close after a failed Open still returns S_OK, while a second
    // Close gives kCddNotOpen.
    if (!session) {
        return cdres::kCddNotOpen;
    }
    session->Close();
    session.reset();
    return S_OK;
}

// CDD_E_NOTOPEN without an open drive, CDD_E_NOCDTEXT while no CD-TEXT has been read, else S_OK.
HRESULT TextState(const std::unique_ptr<DriveSession>& session)
{
    if (!session || !session->IsOpen()) {
        return cdres::kCddNotOpen;
    }
    return session->HasCdText() ? S_OK : cdres::kCddNoCdText;
}

} // namespace

// A request for IDispatch is answered through the object's own interface, so both identifiers lead
// to the same one.
const fw::QiEntry CdTextObject::kQiTable[] = {FW_QI_ENTRY(CdTextObject, INorvaneCDText, IID_INorvaneCDText),
                                              FW_QI_ENTRY(CdTextObject, INorvaneCDText, IID_IDispatch), FW_QI_END};
const fw::QiEntry CdInfoObject::kQiTable[] = {FW_QI_ENTRY(CdInfoObject, INorvaneCDInfo, IID_INorvaneCDInfo),
                                              FW_QI_ENTRY(CdInfoObject, INorvaneCDInfo, IID_IDispatch), FW_QI_END};

STDMETHODIMP CdTextObject::ReadCDTextInfo()
{
    return Wall([&]() -> HRESULT {
        if (!m_session || !m_session->IsOpen()) {
            return cdres::kCddNotOpen;
        }
        return m_session->ReadCdText();
    });
}

STDMETHODIMP CdTextObject::QueryChrSet(LONG* plAllCharset)
{
    // Runs before the session is looked at, so a bad pointer gives E_POINTER even with no drive
    // open.
    CD_CHECK_ARG(cdres::IsWritable(plAllCharset));
    return Wall([&]() -> HRESULT {
        HRESULT state = TextState(m_session);
        if (state != S_OK) {
            return state;
        }
        *plAllCharset = m_session->QueryCharsets();
        return S_OK;
    });
}

STDMETHODIMP CdTextObject::Open(BYTE byDrive)
{
    return Wall([&] { return OpenSession(m_session, byDrive); });
}

STDMETHODIMP CdTextObject::Close()
{
    return Wall([&] { return CloseSession(m_session); });
}

STDMETHODIMP CdTextObject::SetChrSet(LONG lCharSet)
{
    return Wall([&]() -> HRESULT {
        HRESULT state = TextState(m_session);
        if (state != S_OK) {
            return state;
        }
        return m_session->SetCharset(lCharSet) ? S_OK : E_FAIL;
    });
}

HRESULT CdTextObject::Texts(VARIANT* out, bool titles)
{
    CD_CHECK_ARG(cdres::IsWritable(out, sizeof(VARIANT)));
    return Wall([&]() -> HRESULT {
        if (!m_session) {
            return cdres::kCddNotOpen;
        }
        // Differs from TextState: a session that exists but is not open reports kCddNoCdText here,
        // not kCddNotOpen.
        if (!m_session->IsOpen() || !m_session->HasCdText()) {
            return cdres::kCddNoCdText;
        }
        std::vector<std::string> entries = titles ? m_session->Titles() : m_session->Performers();
        SAFEARRAY* array = ::SafeArrayCreateVector(VT_BSTR, 0, ULONG(entries.size()));
        if (!array) {
            return E_OUTOFMEMORY;
        }
        for (LONG i = 0; i < LONG(entries.size()); ++i) {
            BSTR text = cdres::BstrOfAnsi(entries[size_t(i)], CP_ACP);
            // SafeArrayPutElement stores its own copy of the string, so the temporary one is freed
            // whether or not the call succeeded.
            HRESULT hr = ::SafeArrayPutElement(array, &i, text);
            ::SysFreeString(text);
            if (FAILED(hr)) {
                ::SafeArrayDestroy(array);
                return hr;
            }
        }
        ::VariantInit(out);
        // The output is filled only once the array is complete. The caller then owns the array and
        // frees it with VariantClear; whatever the VARIANT held before is overwritten, not
        // released.
        out->vt = VT_ARRAY | VT_BSTR;
        out->parray = array;
        return S_OK;
    });
}

STDMETHODIMP CdTextObject::GetTitle(VARIANT* pTitle)
{
    return Texts(pTitle, true);
}

STDMETHODIMP CdTextObject::GetArtist(VARIANT* pArtist)
{
    return Texts(pArtist, false);
}

STDMETHODIMP CdTextObject::GetChrSet(LONG* plCharset)
{
    CD_CHECK_ARG(cdres::IsWritable(plCharset));
    return Wall([&]() -> HRESULT {
        HRESULT state = TextState(m_session);
        if (state != S_OK) {
            return state;
        }
        *plCharset = m_session->Charset();
        return S_OK;
    });
}

STDMETHODIMP CdTextObject::GetAllCharset(LONG* plAllCharset)
{
    // A second name for the same query, which also does the pointer check.
    return QueryChrSet(plAllCharset);
}

STDMETHODIMP CdTextObject::GetCharset(LONG* plCharset)
{
    return GetChrSet(plCharset);
}

STDMETHODIMP CdTextObject::SetCharset(LONG lCharSet)
{
    return SetChrSet(lCharSet);
}

STDMETHODIMP CdInfoObject::Open(BYTE byDrive)
{
    return Wall([&] { return OpenSession(m_session, byDrive); });
}

STDMETHODIMP CdInfoObject::Close()
{
    return Wall([&] { return CloseSession(m_session); });
}

STDMETHODIMP CdInfoObject::GetDiscInfo(LONG* plMediumType, LONG* plMediumFormat, LONG* plErasable, LONG* plTracks,
                                       LONG* plUsed, LONG* plFree)
{
    // All six pointers must pass before any is written, so a single null refuses the whole call.
    CD_CHECK_ARG(cdres::IsWritable(plMediumType) && cdres::IsWritable(plMediumFormat) &&
                 cdres::IsWritable(plErasable) && cdres::IsWritable(plTracks) && cdres::IsWritable(plUsed) &&
                 cdres::IsWritable(plFree));
    return Wall([&]() -> HRESULT {
        // Without an open drive the outputs are left untouched and the result is still S_OK, so
        // the result alone does not show that they were filled.
        if (!m_session || !m_session->IsOpen()) {
            return S_OK;
        }
        const auto& disc = m_session->DiscInfo();
        // The order must match the elements of DiscInfo: element 0 goes to plMediumType and
        // element 5 to plFree.
        LONG* outs[6] = {plMediumType, plMediumFormat, plErasable, plTracks, plUsed, plFree};
        for (size_t i = 0; i < 6; ++i) {
            *outs[i] = LONG(disc[i]);
        }
        return S_OK;
    });
}

} // namespace cddetect
