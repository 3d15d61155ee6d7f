// A small in-process server for the loader tests: one class through DllGetClassObject, named by
// KavCsGetClassInfo as a plug-in would name it.
#include "LoaderTestServer.h"

#include "framework/ComServer.h"
#include "contracts/kavcs/KavCs.h"

namespace {

// The object holds one number, which SetVolume stores unchanged and without a range check. A
// GetVolume that returns the same number shows that both calls reached the same instance.
class CTestAudio : public fw::ComObject<CTestAudio, IKavCsAudioControl> {
public:
    static const fw::QiEntry kQiTable[];

    STDMETHODIMP SetVolume(LONG volume) override
    {
        m_volume = volume;
        return S_OK;
    }
    STDMETHODIMP GetVolume(LONG* pVolume) override
    {
        // A null pointer is refused before the write, and the stored volume stays as it was.
        if (!pVolume) {
            return E_POINTER;
        }
        *pVolume = m_volume;
        return S_OK;
    }
    // Both balance calls fail whatever they are given, and GetBalance leaves its output unwritten.
    STDMETHODIMP SetBalance(LONG) override { return KAVCS_E_UNSUPPORTED; }
    STDMETHODIMP GetBalance(LONG*) override { return KAVCS_E_UNSUPPORTED; }

private:
    LONG m_volume = 0;
};

const fw::QiEntry CTestAudio::kQiTable[] = {FW_QI_ENTRY(CTestAudio, IKavCsAudioControl, IID_IKavCsAudioControl),
                                            FW_QI_END};

const fw::ComClassEntry kClasses[] = {
    {&loadertest::kClsidTestAudio, nullptr, L"Both", fw::CreateComInstance<CTestAudio>, L"Loader test audio"}};

} // namespace

FW_COM_SERVER_EXPORTS(fw::ComClassTable(kClasses))

extern "C" HRESULT STDAPICALLTYPE KavCsGetClassInfo(void*, GUID* pClsid, ULONG* pCategory, ULONG* pKind)
{
    // Each output is optional: a null pointer is skipped and the call still succeeds.
    if (pClsid) {
        *pClsid = loadertest::kClsidTestAudio;
    }
    if (pCategory) {
        *pCategory = loadertest::kServerCategory;
    }
    if (pKind) {
        *pKind = loadertest::kServerKind;
    }
    return S_OK;
}
