/*
 * Streams a document held in memory through the MSXML SAX reader and reports its elements to a
 * sink. Two small COM objects stand on either side of the parser: it pulls input from CBytesStream
 * and pushes events into CContentHandler, which calls the sink. Both ask `goOn` before they work
 * and answer E_ABORT once it says no, which is how a running parse is ended. They hold references
 * to the caller's objects, not copies, so these must live until the parse is over.
 */
#include "XmlElementReader.h"

#include "framework/ComServer.h"
#include "framework/Handles.h"
#include "framework/Result.h"

#include <msxml2.h>

#include <algorithm>
#include <cstring>

namespace {

// The toolchain declares these ids but has no library that defines them.
const IID kIidSaxXmlReader = {0xA4F96ED0, 0xF829, 0x476E, {0x81, 0xC0, 0xCD, 0xC7, 0xBD, 0x2A, 0x08, 0x02}};
const IID kIidSaxContentHandler = {0x1545CDFA, 0x9E4E, 0x4497, {0xA8, 0xA4, 0x2B, 0xF7, 0xD0, 0x11, 0x2C, 0x44}};

// The bytes as the reader takes them, in its own chunks, each chunk only while the reading may go on.
class CBytesStream : public fw::ComObject<CBytesStream, ISequentialStream> {
public:
    static const fw::QiEntry kQiTable[];
    CBytesStream(const ByteBuffer& bytes, const std::function<bool()>& goOn) : m_bytes(bytes), m_goOn(goOn) {}

    // Bytes are handed out in order: with 5000 bytes and requests of 2048, the calls give 2048,
    // 2048 and 904, the last with S_FALSE for the end. The count is zeroed first, so an early
    // return reports nothing read.
    STDMETHODIMP Read(void* buffer, ULONG size, ULONG* read) override
    {
        return fw::ComGuard([&]() -> HRESULT {
            ULONG n = 0;
            if (read) {
                *read = 0;
            }
            if (!buffer) {
                return E_POINTER;
            }
            if (!m_goOn()) {
                return E_ABORT;
            }
            // `m_at` never passes the end, so the subtraction cannot wrap, and the minimum with
            // `size` makes the cast to ULONG lossless.
            n = ULONG(std::min<size_t>(size, m_bytes.size() - m_at));
            // An empty buffer may have a null data pointer, which memcpy must not be given even
            // for zero bytes.
            if (n) {
                std::memcpy(buffer, m_bytes.data() + m_at, n);
            }
            m_at += n;
            if (read) {
                *read = n;
            }
            return n < size ? S_FALSE : S_OK;
        });
    }
    STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return STG_E_ACCESSDENIED; }

private:
    const ByteBuffer& m_bytes;
    const std::function<bool()>& m_goOn;
    size_t m_at = 0;
};
const fw::QiEntry CBytesStream::kQiTable[] = {FW_QI_ENTRY(CBytesStream, ISequentialStream, IID_ISequentialStream),
                                              FW_QI_END};

class CContentHandler : public fw::ComObject<CContentHandler, ISAXContentHandler> {
public:
    static const fw::QiEntry kQiTable[];
    CContentHandler(IXmlElementSink& sink, const std::function<bool()>& goOn) : m_sink(sink), m_goOn(goOn) {}

    STDMETHODIMP startElement(const wchar_t* uri, int uriLength, const wchar_t* localName, int localLength,
                              const wchar_t*, int, ISAXAttributes* attributes) override
    {
        return fw::ComGuard([&]() -> HRESULT {
            if (!m_goOn()) {
                return E_ABORT;
            }
            // Looks into the parser's attribute object, which is valid only during this callback.
            // The sink has to copy the values it needs and must not keep the reader.
            const XmlAttributeReader attribute = [attributes](const wchar_t* name, std::wstring& value) {
                value.clear();
                const wchar_t* text = nullptr;
                int length = 0;
                if (!attributes ||
                    attributes->getValueFromQName(name, int(std::wcslen(name)), &text, &length) != S_OK) {
                    return false;
                }
                // The parser's text comes with a length and need not end in a null. A negative
                // length is raised to 0, as it would turn into a huge size. An attribute with an
                // empty value still gives true.
                value.assign(text ? text : L"", text ? size_t(std::max(length, 0)) : 0);
                return true;
            };
            const bool goOn = m_sink.StartElement(Text(uri, uriLength), Text(localName, localLength), attribute);
            return goOn ? S_OK : E_ABORT;
        });
    }
    // The sink is not told which element ended, so it has to keep track of the nesting itself.
    // After an ended or failed reading, elements may remain open without this call.
    STDMETHODIMP endElement(const wchar_t*, int, const wchar_t*, int, const wchar_t*, int) override
    {
        m_sink.EndElement();
        return S_OK;
    }
    STDMETHODIMP putDocumentLocator(ISAXLocator*) override { return S_OK; }
    STDMETHODIMP startDocument() override { return S_OK; }
    STDMETHODIMP endDocument() override { return S_OK; }
    STDMETHODIMP startPrefixMapping(const wchar_t*, int, const wchar_t*, int) override { return S_OK; }
    STDMETHODIMP endPrefixMapping(const wchar_t*, int) override { return S_OK; }
    // Character data is dropped, so a sink sees names and attributes but no text content. S_OK
    // lets the parser go on; a failure here would stop it.
    STDMETHODIMP characters(const wchar_t*, int) override { return S_OK; }
    STDMETHODIMP ignorableWhitespace(const wchar_t*, int) override { return S_OK; }
    STDMETHODIMP processingInstruction(const wchar_t*, int, const wchar_t*, int) override { return S_OK; }
    STDMETHODIMP skippedEntity(const wchar_t*, int) override { return S_OK; }

private:
    static std::wstring Text(const wchar_t* text, int length)
    {
        return text && length > 0 ? std::wstring(text, size_t(length)) : std::wstring();
    }

    IXmlElementSink& m_sink;
    const std::function<bool()>& m_goOn;
};
const fw::QiEntry CContentHandler::kQiTable[] = {
    FW_QI_ENTRY(CContentHandler, ISAXContentHandler, kIidSaxContentHandler), FW_QI_END};

} // namespace

HRESULT ReadXmlElements(const ByteBuffer& bytes, IXmlElementSink& sink, const std::function<bool()>& goOn)
{
    CLSID clsid;
    RETURN_IF_FAILED(::CLSIDFromProgID(L"Msxml2.SAXXMLReader", &clsid));
    fw::ComPtr<ISAXXMLReader> reader;
    RETURN_IF_FAILED(::CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kIidSaxXmlReader, reader.PutVoid()));
    // No external entity is read. A document type is refused where the parser honours it (Wine's accepts the
    // feature and goes on reading one: the caller refuses those itself).
    RETURN_IF_FAILED(reader->putFeature(L"http://xml.org/sax/features/external-general-entities", VARIANT_FALSE));
    // Both entity features have to be accepted before any input is read; a refusal ends the call
    // with the parser's failure.
    RETURN_IF_FAILED(reader->putFeature(L"http://xml.org/sax/features/external-parameter-entities", VARIANT_FALSE));
    (void)reader->putFeature(L"prohibit-dtd", VARIANT_TRUE);
    fw::ComPtr<CContentHandler> handler;
    handler.Attach(new CContentHandler(sink, goOn));
    fw::ComPtr<CBytesStream> stream;
    stream.Attach(new CBytesStream(bytes, goOn));
    RETURN_IF_FAILED(reader->putContentHandler(handler.Get()));
    // The variant only borrows the stream and is not cleared, as the ComPtr keeps the reference.
    VARIANT source;
    ::VariantInit(&source);
    source.vt = VT_UNKNOWN;
    source.punkVal = static_cast<ISequentialStream*>(stream.Get());
    HRESULT hr = reader->parse(source);
    // The reader lets go of the handler, which refers to the caller's sink, before this returns.
    (void)reader->putContentHandler(nullptr);
    // `goOn` is asked once more, because the parser may report its own code for a reading that was
    // ended. It must keep saying no once it has said so. When the sink ended the reading, `goOn`
    // may still agree, and the parser's code is returned.
    if (FAILED(hr) && !goOn()) {
        return E_ABORT;
    }
    return hr == S_OK ? S_OK : (FAILED(hr) ? hr : E_FAIL);
}
