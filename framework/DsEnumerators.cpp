/*
 * Implements the COM enumerators for a filter's pins and a pin's media types. The pin enumerator
 * walks a list of references copied under the filter's lock, so later changes to the filter's pins
 * don't show in it. The media type enumerator stores just a position and asks the pin for the type
 * at that index on each step. Both report a short count with S_FALSE, and their clones continue
 * from the current position.
 */
#include "DsEnumerators.h"

#include "BaseFilter.h"
#include "BasePin.h"
#include "ComServer.h"
#include "Handles.h"
#include "MediaType.h"

#include <mutex>
#include <vector>

namespace fw {
namespace {

class CPinEnumerator : public ComObject<CPinEnumerator, IEnumPins> {
public:
    static const QiEntry kQiTable[];

    CPinEnumerator(IUnknown* filter, std::vector<ComPtr<IPin>> pins, size_t position)
        : m_filter(filter), m_pins(std::move(pins)), m_position(position)
    {
    }

    STDMETHODIMP Next(ULONG count, IPin** pins, ULONG* fetched) override
    {
        // A null fetched is allowed for at most one item, where the return code alone tells the
        // caller whether it got one.
        if (!pins || (count > 1 && !fetched)) {
            return E_POINTER;
        }
        ULONG n = 0;
        while (n < count && m_position < m_pins.size()) {
            pins[n] = m_pins[m_position].Get();
            // The caller owns this added reference and must release it; the list keeps its own.
            pins[n]->AddRef();
            ++n;
            ++m_position;
        }
        if (fetched) {
            *fetched = n;
        }
        // With three pins and the position at 2, Next(2) delivers one pin, sets fetched to 1 and
        // returns S_FALSE. A count of 0 gives S_OK.
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        // The position never exceeds the size, so the subtraction can't wrap, whereas adding count
        // first could. With three pins and the position at 1, Skip(5) finds 2 left, moves to 3 and
        // returns S_FALSE.
        if (m_pins.size() - m_position < count) {
            m_position = m_pins.size();
            return S_FALSE;
        }
        m_position += count;
        return S_OK;
    }
    STDMETHODIMP Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumPins** out) override
    {
        if (!out) {
            return E_POINTER;
        }
        return CreateComInstance<CPinEnumerator>(IID_IEnumPins, reinterpret_cast<void**>(out), m_filter.Get(), m_pins,
                                                 m_position);
    }

private:
    ComPtr<IUnknown> m_filter;
    // Copied whole into a clone, which therefore holds references of its own.
    std::vector<ComPtr<IPin>> m_pins;
    size_t m_position;
};
const QiEntry CPinEnumerator::kQiTable[] = {FW_QI_ENTRY(CPinEnumerator, IEnumPins, IID_IEnumPins), FW_QI_END};

class CMediaTypeEnumerator : public ComObject<CMediaTypeEnumerator, IEnumMediaTypes> {
public:
    static const QiEntry kQiTable[];

    CMediaTypeEnumerator(BasePin* pin, ULONG position) : m_pin(pin), m_reference(pin), m_position(position) {}

    STDMETHODIMP Next(ULONG count, AM_MEDIA_TYPE** types, ULONG* fetched) override
    {
        if (!types || (count > 1 && !fetched)) {
            return E_POINTER;
        }
        ULONG n = 0;
        while (n < count) {
            AM_MEDIA_TYPE type = {};
            HRESULT hr = m_pin->GetMediaType(static_cast<int>(m_position), &type);
            // Any result but S_OK ends the enumeration, failures included; the caller sees just a
            // short count.
            if (hr != S_OK) {
                FreeMediaType(type);
                break;
            }
            types[n] = CreateMediaType(type);
            FreeMediaType(type);
            // Out of memory also ends the batch. The position has not moved, so the next call
            // tries the same type again.
            if (!types[n]) {
                break;
            }
            ++n;
            ++m_position;
        }
        if (fetched) {
            *fetched = n;
        }
        return n == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        // The number of types isn't known in advance, so each one is fetched and released to learn
        // whether it exists. On S_FALSE the position rests at the first index the pin refused.
        for (ULONG i = 0; i < count; ++i) {
            AM_MEDIA_TYPE type = {};
            HRESULT hr = m_pin->GetMediaType(static_cast<int>(m_position), &type);
            FreeMediaType(type);
            if (hr != S_OK) {
                return S_FALSE;
            }
            ++m_position;
        }
        return S_OK;
    }
    STDMETHODIMP Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IEnumMediaTypes** out) override
    {
        if (!out) {
            return E_POINTER;
        }
        return CreateComInstance<CMediaTypeEnumerator>(IID_IEnumMediaTypes, reinterpret_cast<void**>(out), m_pin,
                                                       m_position);
    }

private:
    BasePin* m_pin;
    ComPtr<IPin> m_reference; // keeps the pin's filter alive
    ULONG m_position;
};
const QiEntry CMediaTypeEnumerator::kQiTable[] = {
    FW_QI_ENTRY(CMediaTypeEnumerator, IEnumMediaTypes, IID_IEnumMediaTypes), FW_QI_END};

} // namespace

HRESULT CreatePinEnumerator(BaseFilter* filter, IEnumPins** out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    // Growing the vector can throw, and an exception must not cross the COM boundary.
    return ComGuard([&]() -> HRESULT {
        std::vector<ComPtr<IPin>> pins;
        {
            // Held over the count and the reads together, so that the pins can't change between
            // them, and released before the enumerator is created.
            std::lock_guard<std::recursive_mutex> lock(filter->StateLock());
            for (int i = 0; i < filter->PinCount(); ++i) {
                pins.emplace_back(filter->PinAt(i));
            }
        }
        return CreateComInstance<CPinEnumerator>(IID_IEnumPins, reinterpret_cast<void**>(out), filter->FilterUnknown(),
                                                 std::move(pins), size_t(0));
    });
}

HRESULT CreateMediaTypeEnumerator(BasePin* pin, IEnumMediaTypes** out)
{
    if (!out) {
        return E_POINTER;
    }
    *out = nullptr;
    return CreateComInstance<CMediaTypeEnumerator>(IID_IEnumMediaTypes, reinterpret_cast<void**>(out), pin, ULONG(0));
}

} // namespace fw
