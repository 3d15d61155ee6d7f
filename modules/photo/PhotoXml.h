#pragma once
// Building the photo settings document node by node, through the owner document of the parent.
#include <windows.h>
#include <msxml2.h>

#include <string>

#include "framework/Handles.h"

// Appends a text node (the document's indentation).
[[nodiscard]] HRESULT AppendPhotoText(IXMLDOMNode* parent, const wchar_t* text);
// Appends a new element; `element` receives it.
[[nodiscard]] HRESULT AppendPhotoElement(IXMLDOMNode* parent, const wchar_t* name, fw::ComPtr<IXMLDOMElement>& element);
// The element behind a node; null for another kind of node.
fw::ComPtr<IXMLDOMElement> AsPhotoElement(IXMLDOMNode* node);
