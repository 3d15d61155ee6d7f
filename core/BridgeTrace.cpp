/*
 * Joins the fields of a bridge call into one trace line, reports dropped results only when they
 * failed, and turns nodes, numbers and window handles into text for those fields.
 */
#include "BridgeTrace.h"

#include "base/XmlDoc.h"
#include "framework/Trace.h"

#include <cstdio>

namespace bridge {

void TraceCall(std::initializer_list<std::wstring> fields)
{
    std::wstring line;
    for (const std::wstring& field : fields) {
        if (!line.empty()) {
            // The tab goes in before a later field, so the line never ends with one.
            line += L'\t';
        }
        line += field;
    }
    fw::Trace(kCallContext, line);
}

void TraceResult(HRESULT hr, const std::wstring& what)
{
    fw::TraceIfFailed(hr, kContext, what);
}

void TraceResult(bool ok, const std::wstring& what)
{
    if (!ok) {
        fw::Trace(kContext, what + L" failed");
    }
}

std::wstring NodeXml(IXMLDOMNode* node)
{
    std::wstring xml;
    // Only for the trace: a node without markup traces as empty.
    if (node && FAILED(GetXmlNodeXml(node, xml))) {
        xml.clear();
    }
    return xml;
}

std::wstring Number(long long value)
{
    return std::to_wstring(value);
}

std::wstring WindowText(HWND window)
{
    wchar_t text[24];
    // Even a 64-bit pointer takes 16 hex digits, so 24 characters leave room for the terminator.
    swprintf(text, 24, L"%p", static_cast<void*>(window));
    return text;
}

} // namespace bridge
